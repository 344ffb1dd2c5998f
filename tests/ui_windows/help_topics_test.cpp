// The help sheets and the Bluetooth row's texts, case by case.
#include "ui/windows/help_topics.h"

#include <gtest/gtest.h>

namespace nivlet {
namespace {

// Takes each listed topic to its name and back, then checks its sheet. The list is written out by
// hand, so a topic added to the enumeration is covered only once it is added here too.
TEST(HelpTopics, EverySheetHasATitleATextAndCommandsAndItsNameRoundTrips) {
    for (HelpTopic topic : {HelpTopic::input, HelpTopic::bluetoothOff, HelpTopic::bluetoothService,
                            HelpTopic::pointerSize}) {
        const QString name = helpTopicName(topic);
        SCOPED_TRACE(name.toStdString());
        EXPECT_EQ(helpTopicNamed(name), topic);
        const QVariantMap sheet = helpSheet(topic);
        // A key missing from the map also fails here, since an absent QVariant turns into an empty
        // string.
        for (const char* key : {"title", "text", "commands"})
            EXPECT_FALSE(sheet.value(key).toString().isEmpty()) << key;
        // Typographic apostrophes in what people read; the commands stay as typed.
        EXPECT_FALSE(sheet.value("text").toString().contains('\''));
    }
    // An unknown name gives no topic rather than a default one, and the sheet asked for by that
    // name is an empty map. Callers can therefore tell "no such sheet" from a real one.
    EXPECT_EQ(helpTopicNamed("nothing"), std::nullopt);
    EXPECT_EQ(helpSheet(helpTopicName(HelpTopic::input)), helpSheet(HelpTopic::input));
    EXPECT_TRUE(helpSheet(QStringLiteral("nothing")).isEmpty());
}

TEST(HelpTopics, TheBluetoothRowSaysWhatIsWrongAndOffersWhatHelps) {
    // `says` need only occur somewhere in the explanation, while `action` must match in full, with
    // "" for a row without a button. `help` is set only where the button opens a sheet: off with a
    // tool offers the settings, off without one offers the bluetoothOff sheet.
    const struct {
        BluetoothState state;
        bool tool;
        const char* says;
        const char* action;
        std::optional<HelpTopic> help;
    } kCases[] = {
        {BluetoothState::ready, true, "Lets your iPhone and Apple Watch connect.", "", {}},
        {BluetoothState::unknown,
         true,
         "Lets your iPhone and Apple Watch connect.",
         "Open Bluetooth Settings",
         {}},
        {BluetoothState::unknown, false, "Lets your iPhone and Apple Watch connect.", "", {}},
        {BluetoothState::off, true, "switched off", "Open Bluetooth Settings", {}},
        {BluetoothState::off, false, "switched off", "How to Switch It On",
         HelpTopic::bluetoothOff},
        {BluetoothState::noAdapter, true, "no Bluetooth adapter", "", {}},
        {BluetoothState::noService, false, "service is not running", "How to Start It",
         HelpTopic::bluetoothService},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.says) + (c.tool ? ", a tool" : ", no tool"));
        const BluetoothRow row = bluetoothRow(c.state, c.tool);
        // The whole explanation is printed on failure, because a failed contains() alone would not
        // show the wording.
        EXPECT_TRUE(row.explanation.contains(QString::fromUtf8(c.says)))
            << row.explanation.toStdString();
        EXPECT_EQ(row.action.toStdString(), c.action);
        EXPECT_EQ(row.help, c.help);
        // Every problem says that Wi-Fi still works.
        if (c.state == BluetoothState::off || c.state == BluetoothState::noAdapter ||
            c.state == BluetoothState::noService) {
            EXPECT_TRUE(row.explanation.contains("Wi-Fi")) << row.explanation.toStdString();
        }
    }
}

}  // namespace
}  // namespace nivlet
