// The bridge mirrors Live: one change signal per different value, the new value readable
// in the slot, nothing for equal values; writes and callbacks reach Live.
#include <gtest/gtest.h>

#include <QMetaProperty>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "shots/sample_remotes.h"
#include "shots/shot_stage.h"
#include "support/qt/qt_app.h"
#include "ui/common/live_bridge.h"

namespace nivlet::test {
namespace {

using Signal = void (LiveBridge::*)();

// Each name must be the exact property name, because Recorder reads the property by it;
// QObject::property() gives an invalid value for an unknown name. A signal missing from this table
// is neither counted nor noticed as a stray one.
const std::pair<const char*, Signal> kSignals[] = {
    {"phase", &LiveBridge::phaseChanged},
    {"toast", &LiveBridge::toastChanged},
    {"hovered", &LiveBridge::hoveredChanged},
    {"pointer", &LiveBridge::pointerChanged},
    {"aimLeft", &LiveBridge::aimLeftChanged},
    {"aimUp", &LiveBridge::aimUpChanged},
    {"rate", &LiveBridge::rateChanged},
    {"clicks", &LiveBridge::clicksChanged},
    {"look", &LiveBridge::lookChanged},
    {"forcePointer", &LiveBridge::forcePointerChanged},
    {"devices", &LiveBridge::devicesChanged},
    {"active", &LiveBridge::activeChanged},
    {"pinned", &LiveBridge::pinnedChanged},
    {"speed", &LiveBridge::speedChanged},
    {"placement", &LiveBridge::placementChanged},
    {"hasNotch", &LiveBridge::hasNotchChanged},
    {"notchOnMain", &LiveBridge::notchOnMainChanged},
    {"pausedHere", &LiveBridge::pausedHereChanged},
    {"updateReady", &LiveBridge::updateReadyChanged},
    {"trusted", &LiveBridge::trustedChanged},
    {"inMenuBar", &LiveBridge::inMenuBarChanged},
    {"effectivePlacement", &LiveBridge::effectivePlacementChanged},
};

// Every change signal of the bridge, counted by name, with the property read in the slot.
struct Recorder {
    // Connects to every signal in the table. The slots hold |this| and the bridge by reference, so
    // the recorder must stay where it was built and the bridge must be alive whenever a signal
    // fires.
    explicit Recorder(LiveBridge& bridge) {
        for (const auto& [name, signal] : kSignals) {
            // The lambda needs its own copy of the name: C++17 does not let a lambda capture a
            // structured binding, and the slot runs long after this loop has ended.
            const std::string n = name;
            QObject::connect(&bridge, signal, &context, [this, &bridge, n] {
                ++counts[n];
                // Reading inside the slot shows that the new value is in place before the signal
                // goes out. A signal sent too early would record the old value here, while a read
                // after the assignment would miss that.
                seen[n] = bridge.property(n.c_str());
            });
        }
    }
    // A key appears when its signal first fires, so an empty map means silence. Looking up a
    // missing name with [] also adds it, with a count of 0.
    std::map<std::string, int> counts;
    // Holds the value from the latest signal only; earlier ones are overwritten.
    std::map<std::string, QVariant> seen;
    QObject context;  // the connections end with the recorder
};

// The cases share one stage and their values stay set, so each assignment must differ from what
// Live holds at that moment, or no signal comes.
TEST(LiveBridge, EachChangeSignalsOnceWithTheNewValueReadableInTheSlot) {
    qtApp();
    ShotStage stage;
    Live& live = stage.live();
    PointerLook look;
    look.on = true;
    look.color = "FF8800";
    // The expected values carry the type the property gives to QML, such as qint64 for the
    // counters and the enumerations for phase and toast.
    const struct {
        const char* property;
        std::function<void()> assign;
        QVariant expected;
    } cases[] = {
        // The phase as its enumeration, which QML compares with LivePhase.Live.
        {"phase", [&] { live.phase.set(Live::Phase::live); }, QVariant::fromValue(LivePhase::Live)},
        // The toast as its enumeration, which QML compares with LiveToast.Lost.
        {"toast", [&] { live.toast.set(Live::Toast::lost); }, QVariant::fromValue(LiveToast::Lost)},
        {"hovered", [&] { live.hovered.set(true); }, true},
        {"pointer",
         [&] {
             // The pair reaches QML as a point, the first number as x and the second as y.
             live.pointer.set({0.25, 0.75});
         },
         QPointF(0.25, 0.75)},
        {"aimLeft", [&] { live.aimLeft.set(3.2); }, 3.2},
        {"aimUp", [&] { live.aimUp.set(-1.5); }, -1.5},
        {"rate", [&] { live.rate.set(58); }, qint64(58)},
        {"clicks", [&] { live.clicks.set(1); }, qint64(1)},
        {"forcePointer", [&] { live.forcePointer.set(true); }, true},
        {"pinned", [&] { live.pinned.set(true); }, true},
        {"speed", [&] { live.speed.set(1.5); }, 1.5},
        {"hasNotch", [&] { live.hasNotch.set(true); }, true},
        {"pausedHere", [&] { live.pausedHere.set(true); }, true},
        {"updateReady", [&] { live.updateReady.set(true); }, true},
        {"trusted", [&] { live.trusted.set(false); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.property);
        // Built before the assignment and dropped at the end of the pass, so each case counts from
        // zero.
        Recorder rec(stage.bridge());
        c.assign();
        EXPECT_EQ(rec.counts[c.property], 1);
        EXPECT_EQ(rec.seen[c.property], c.expected);
        // hasNotch also moves the derived home values; nothing else moves.
        int others = 0;
        // Adds up whatever else fired during this one assignment. The two derived home values are
        // left out of the sum in every case.
        for (const auto& [name, n] : rec.counts) {
            if (name != c.property && name != "inMenuBar" && name != "effectivePlacement")
                others += n;
        }
        EXPECT_EQ(others, 0);

        // The first recorder already has entries, so a fresh one is needed to see silence. Its map
        // must be tested with empty() before any lookup by [], which would add a key.
        Recorder again(stage.bridge());
        c.assign();  // the same value once more
        EXPECT_TRUE(again.counts.empty()) << "an equal assignment redraws nothing";
    }

    // The look is tested apart from the table because it arrives as a map, whose entries are
    // compared one by one.
    Recorder rec(stage.bridge());
    live.look.set(look);
    // Stops here if no signal came, since the recorded map read next would then have no entries.
    ASSERT_EQ(rec.counts["look"], 1);
    const QVariantMap seen = rec.seen["look"].toMap();
    EXPECT_EQ(seen["on"], true);
    EXPECT_EQ(seen["color"], QString("FF8800"));
    // The test never sets the style; arrow is what a new PointerLook starts with.
    EXPECT_EQ(seen["style"], QString("arrow"));
    // No look becomes an invalid QVariant, not an empty map, so a reader can tell "none" from a
    // look that is off.
    live.look.set(std::nullopt);
    EXPECT_FALSE(stage.bridge().look().isValid());
}

TEST(LiveBridge, RemotesBecomeRecordsWithTheirNamesAndFamilies) {
    qtApp();
    ShotStage stage;
    Live& live = stage.live();
    LiveBridge& bridge = stage.bridge();
    // Before any remote is set, both families are unavailable, the active record is invalid and
    // its family is an empty string.
    EXPECT_FALSE(bridge.watchAvailable());
    EXPECT_FALSE(bridge.phoneAvailable());
    EXPECT_FALSE(bridge.active().isValid());
    EXPECT_EQ(bridge.activeFamily(), QString());

    Recorder rec(bridge);
    // The list is replaced as a whole, so two remotes arriving together give one signal, not two.
    live.devices.set({sampleWatch(64), samplePhone(87)});
    live.active.set(sampleWatch(64));
    EXPECT_EQ(rec.counts["devices"], 1);
    EXPECT_EQ(rec.counts["active"], 1);
    EXPECT_TRUE(bridge.watchAvailable());
    EXPECT_TRUE(bridge.phoneAvailable());
    EXPECT_EQ(bridge.activeFamily(), QString("watch"));
    const QVariantMap active = bridge.active().toMap();
    EXPECT_EQ(active["battery"], qint64(64));
    EXPECT_EQ(active["family"], QString("watch"));
    // The expected texts come from the same C++ functions, so their wording can change without
    // touching this test; what is checked is that the record carries them unaltered.
    EXPECT_EQ(active["displayName"], QString::fromStdString(displayName(sampleWatch(64))));
    EXPECT_EQ(active["modelName"], QString::fromStdString(modelName(sampleWatch(64))));
    EXPECT_EQ(active["subtitle"], QString::fromStdString(subtitle(sampleWatch(64))));
    // The size is asserted first because the next line indexes the second entry. The records keep
    // the order of the list, with the watch first.
    ASSERT_EQ(bridge.devices().size(), 2);
    EXPECT_EQ(bridge.devices()[1].toMap()["family"], QString("phone"));

    // The test leaves |active| alone here, yet the watch becomes unavailable: availability follows
    // the list of devices, not the active one.
    live.devices.set({samplePhone(87)});
    EXPECT_FALSE(bridge.watchAvailable());
    EXPECT_TRUE(bridge.phoneAvailable());
}

TEST(LiveBridge, HomeValuesFollowNotchAndPlacement) {
    qtApp();
    ShotStage stage;
    Live& live = stage.live();
    LiveBridge& bridge = stage.bridge();
    // Without a notch, a wish for the notch falls back to the menu bar. The last row shows that
    // the two results are not opposites: with the notch on a screen other than the main one, the
    // placement stays Notch while inMenuBar is true as well.
    const struct {
        bool hasNotch;
        bool onMain;
        Live::Placement placement;
        bool inMenuBar;
        LivePlacement::Value effective;
    } cases[] = {
        {false, false, Live::Placement::notch, true, LivePlacement::MenuBar},
        {true, true, Live::Placement::notch, false, LivePlacement::Notch},
        {true, true, Live::Placement::menuBar, true, LivePlacement::MenuBar},
        {true, false, Live::Placement::notch, true, LivePlacement::Notch},
    };
    for (const auto& c : cases) {
        // Every row sets all three inputs before anything is checked, so no row depends on the one
        // before it and no half-changed state is tested.
        live.hasNotch.set(c.hasNotch);
        live.notchOnMain.set(c.onMain);
        live.placement.set(c.placement);
        EXPECT_EQ(bridge.inMenuBar(), c.inMenuBar);
        // Compared with Live's own answer as well as the table, so the bridge and Live cannot
        // drift apart.
        EXPECT_EQ(bridge.inMenuBar(), live.inMenuBar());
        EXPECT_EQ(bridge.effectivePlacement(), c.effective);
        EXPECT_EQ(bridge.placement(), LiveBridge::placementOf(c.placement));
        // QML reads the enumeration, not a name.
        EXPECT_EQ(bridge.property("effectivePlacement"), QVariant::fromValue(c.effective));
    }
}

TEST(LiveBridge, WritesAndCallbacksReachLive) {
    qtApp();
    ShotStage stage;
    Live& live = stage.live();
    LiveBridge& bridge = stage.bridge();
    // The handlers append what they receive, so the checks at the end cover the number of calls
    // and their order as well as the values.
    std::vector<double> speeds;
    std::vector<bool> pauses;
    std::vector<DeviceInfo::Family> picks;
    int finds = 0, settings = 0, guides = 0;
    live.onSpeed = [&](double v) { speeds.push_back(v); };
    live.onPause = [&](bool v) { pauses.push_back(v); };
    live.onSelect = [&](DeviceInfo::Family f) { picks.push_back(f); };
    live.onFind = [&] { ++finds; };
    live.onSettings = [&] { ++settings; };
    live.onGuide = [&] { ++guides; };

    // Writes by property name, through Qt's meta-object system, which is also how QML assigns to a
    // property.
    bridge.setProperty("speed", 1.7);
    bridge.setProperty("pinned", true);
    // The first call must ask for a pause and the second for its end, which gives {true, false}
    // below.
    bridge.togglePause();
    bridge.togglePause();
    bridge.setProperty("placement", QVariant::fromValue(LivePlacement::MenuBar));
    // The cast forces a number that names no placement. The menu bar chosen on the line above must
    // survive it, as the check on live.placement shows.
    bridge.setPlacement(static_cast<LivePlacement::Value>(7));  // not a placement: ignored
    // A call by name works only if the method is known to the meta-object system, as QML needs.
    // "tablet" is no family, so three calls leave just two picks.
    QMetaObject::invokeMethod(&bridge, "select", Q_ARG(QString, "watch"));
    QMetaObject::invokeMethod(&bridge, "select", Q_ARG(QString, "phone"));
    QMetaObject::invokeMethod(&bridge, "select", Q_ARG(QString, "tablet"));
    QMetaObject::invokeMethod(&bridge, "find");
    QMetaObject::invokeMethod(&bridge, "openSettings");
    QMetaObject::invokeMethod(&bridge, "openGuide");
    // Pinned was set to true above, so this turns it off; both Live and the stored default must
    // then say false.
    bridge.togglePinned();

    EXPECT_EQ(speeds, std::vector<double>{1.7});
    // The write is also kept in the defaults under the property's name, besides reaching the
    // callback.
    EXPECT_EQ(stage.defaults().doubleValue("speed"), 1.7);
    EXPECT_EQ(pauses, (std::vector<bool>{true, false}));
    EXPECT_EQ(picks, (std::vector<DeviceInfo::Family>{DeviceInfo::Family::watch,
                                                      DeviceInfo::Family::phone}));
    EXPECT_EQ(finds, 1);
    EXPECT_EQ(settings, 1);
    EXPECT_EQ(guides, 1);
    EXPECT_EQ(live.placement.get(), Live::Placement::menuBar);
    // The placement is stored as a word, not as the enumeration's number.
    EXPECT_EQ(stage.defaults().stringValue("placement"), "menuBar");
    EXPECT_FALSE(live.pinned.get());
    EXPECT_EQ(stage.defaults().boolValue("pinned"), false);
    EXPECT_FALSE(bridge.pinned());

    // Absent callbacks are skipped.
    live.onSelect = nullptr;
    live.onFind = nullptr;
    live.onSettings = nullptr;
    live.onGuide = nullptr;
    // No expectation follows: the test passes if these calls return. Calling an empty
    // std::function would throw and fail it.
    bridge.select("watch");
    bridge.find();
    bridge.openSettings();
    bridge.openGuide();
}

// The queue's clock moves only when the test advances it, so no real time passes. The toast still
// stands at 1.79 seconds and is gone at 1.79 + 0.02 = 1.81.
TEST(LiveBridge, ToastExpiresOnTheQueuesClock) {
    qtApp();
    ShotStage stage;
    Recorder rec(stage.bridge());
    stage.live().showToast(Live::Toast::connected);
    EXPECT_EQ(stage.bridge().toast(), LiveToast::Connected);
    stage.queue().advance(1.79);
    EXPECT_EQ(stage.bridge().toast(), LiveToast::Connected);
    stage.queue().advance(0.02);
    EXPECT_EQ(stage.bridge().toast(), LiveToast::None);
    // One signal for the toast appearing and one for its end; the recorder was connected before
    // the toast was shown, so it sees both.
    EXPECT_EQ(rec.counts["toast"], 2);
}

}  // namespace
}  // namespace nivlet::test
