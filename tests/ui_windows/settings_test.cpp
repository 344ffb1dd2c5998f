// The settings window offscreen, on a real Live and a real updater over fakes.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QMenu>
#include <QQuickItem>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/linux/autostart_entry.h"
#include "platform/linux/relative_time.h"
#include "support/qt/markup_bait.h"
#include "ui/windows/settings_controller.h"
#include "ui/windows/settings_model.h"
#include "ui/windows/settings_texts.h"
#include "update/fake_update_platform.h"
#include "window_fixture.h"

namespace nivlet::test {
namespace {

namespace fs = std::filesystem;

// 16:00 UTC on 18 December 2026. The updater and the controller both get this as their wall clock,
// so ages and times of day in the expected texts do not depend on when the tests run.
const Date kNow = std::chrono::sys_days{std::chrono::year{2026} / 12 / 18} + std::chrono::hours(16);

// A login item that answers as the test says and counts the calls.
struct FakeLoginItem final : LoginItem {
    // Only `enabled` decides the status, so an item that waits for approval reads as not
    // registered.
    Status status() override { return enabled ? Status::enabled : Status::notRegistered; }
    // The call is counted before the error is looked at, so failed attempts count too, and an
    // error leaves `enabled` as it was. With needsApproval the call reports success yet the item
    // stays off, which a caller can learn only by asking for the status again.
    std::optional<std::string> registerItem() override {
        ++registers;
        if (error)
            return error;
        enabled = !needsApproval;
        return std::nullopt;
    }
    // Removal has no failing case here; `error` affects registering alone.
    std::optional<std::string> unregisterItem() override {
        ++unregisters;
        enabled = false;
        return std::nullopt;
    }
    bool enabled = false;
    bool needsApproval = false;
    std::optional<std::string> error;
    int registers = 0;
    int unregisters = 0;
};

// Joins a Live, an updater and a settings controller over fakes. A test first sets the fakes,
// calls make(), opens the window, changes something, lets the queue settle and then reads the QML
// items by name. Links and settings tools, from the updater as well as the controller, are
// recorded in the one list `opened`.
struct SettingsTest : ::testing::Test {
    // One screen with a notch unless a derived fixture passes others. The screens go in at
    // construction because the setup is built from them before any test body runs.
    explicit SettingsTest(std::vector<Screen> screens = {notchScreen(1)})
        : setup(std::move(screens)) {
        Updater::Deps p{setup.queue, setup.defaults, http, bundle, updateOut};
        p.openUrl = [this](const std::string& url) { opened.push_back(url); };
        p.terminate = [] {};
        p.wallClock = [] { return kNow; };
        // The updater is created in the constructor body, when the members its callbacks capture
        // through `this` already exist.
        updater = Updater::create(p, {.feedUrl = "https://nivlet.app/linux/latest.json"});
    }

    // Builds the controller on the given login item, or on the fake one when none is passed. It
    // opens no window itself. A second call in the same test replaces the controller, so tests
    // that loop over cases close the window and settle first.
    std::shared_ptr<SettingsController> make(LoginItem* item = nullptr) {
        SettingsController::Deps env{setup.queue, permissions, item ? *item : login, out};
        env.siteUrl = "https://nivlet.app";
        env.inputHelpUrl = "https://nivlet.app/linux#input";
        // This and the callbacks below read the fixture's members when they are called, not when
        // make() runs. A test can thus change `languages`, `refusal` or `tools` with the window
        // already open.
        env.preferredLanguages = [this] { return languages; };
        env.locale = [] { return std::string("en_US.UTF-8"); };
        env.relativeTime = relativeTime;
        env.wallClock = [] { return kNow; };
        // The address is recorded before the failure is reported, so `opened` holds it even when
        // noBrowser is set. `failed` runs inside the call, not on a later turn of the queue.
        env.openUrl = [this](const std::string& url, std::function<void()> failed) {
            opened.push_back(url);
            if (noBrowser)
                failed();
        };
        // The settings tools have no address, so a fixed phrase stands in the list for each of
        // them.
        env.openPointerSettings = [this] { opened.push_back("pointer settings"); };
        env.openBluetoothSettings = [this] { opened.push_back("bluetooth settings"); };
        env.quit = [this] { ++quits; };
        env.bigPointerRefusal = [this] { return refusal; };
        env.panelShows = [this] { return panelShows; };
        // The same answer for whichever page is asked about; a test cannot have one tool present
        // and another absent.
        env.toolInstalled = [this](SettingsPage) { return tools; };
        controller = SettingsController::create(setup.live, updater, env);
        return controller;
    }

    // Looks in the controller's current window, so make() and something that opens the window must
    // come first.
    QQuickItem* item(const char* name) { return findItem(controller->window(), name); }
    // Dereferences the item without a check, so use it only for names known to be in the window.
    // Tests that are unsure assert on item() before reading.
    QString text(const char* name) { return item(name)->property("text").toString(); }

    LiveSetup setup;
    FakeHttp http;
    FakeBundleTools bundle;
    std::ostringstream updateOut;
    std::shared_ptr<Updater> updater;
    FakePermissions permissions;
    FakeLoginItem login;
    // Receives the controller's lines, such as a failed login item. The updater writes to
    // updateOut instead, so tests can compare this text exactly.
    std::ostringstream out;
    std::vector<std::string> languages{"en_US.UTF-8"};
    std::vector<std::string> opened;
    bool noBrowser = false;  // every link fails to open
    int quits = 0;
    std::optional<OverlayRefusal> refusal;  // why the big pointer cannot show; none: it can
    bool panelShows = true;
    bool tools = true;  // the desktop has its settings tools
    // Declared last and so destroyed first, while the setup, the updater and the fakes it was
    // given still exist.
    std::shared_ptr<SettingsController> controller;
};

TEST_F(SettingsTest, OpensFromLiveComesForwardAndIsRebuiltAfterClosing) {
    make();
    ASSERT_TRUE(setup.live->onSettings);
    // Opens the window the way the rest of the app does, through the callback that creating the
    // controller put on Live.
    setup.live->onSettings();
    QQuickWindow* first = controller->window();
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->title(), "Nivlet Settings");
    controller->show();
    // The pointer is compared, so a second window with the same content would fail: showing again
    // must bring back the one already open.
    EXPECT_EQ(controller->window(), first);
    EXPECT_FALSE(controller->model()->openAtLogin());

    controller->close();
    // The window is expected to be gone only after the queue has settled, not directly after
    // close().
    setup.settle();
    EXPECT_EQ(controller->window(), nullptr);
    // Fresh view state next time: the login item is read again.
    login.enabled = true;
    controller->show();
    ASSERT_NE(controller->window(), nullptr);
    // Both the model and the switch are checked, as a correct model does not prove that the new
    // window reads it.
    EXPECT_TRUE(controller->model()->openAtLogin());
    EXPECT_TRUE(item("openAtLogin")->property("checked").toBool());
}

// Starts without a notch, so the rows have to appear while the window is open, not just be right
// when it is built.
struct SettingsRowsTest : SettingsTest {
    SettingsRowsTest() : SettingsTest({plainScreen(1)}) {}
};

TEST_F(SettingsRowsTest, ShowInAndKeepPanelOpenFollowTheNotchAndThePlacement) {
    make();
    controller->show();
    // "Show in" depends on the screens alone: one notch on any screen is enough, as in the last
    // case where it is on screen 2. "Keep open" also needs the panel to be placed in the notch, so
    // a notch with the tray chosen gives true and false.
    const struct {
        const char* name;
        std::vector<Screen> screens;
        Live::Placement placement;
        bool showIn, keepOpen;
    } kCases[] = {
        {"no notch", {plainScreen(1)}, Live::Placement::notch, false, false},
        {"no notch, tray chosen", {plainScreen(1)}, Live::Placement::menuBar, false, false},
        {"a notch, placed there", {notchScreen(1)}, Live::Placement::notch, true, true},
        {"a notch, tray chosen", {notchScreen(1)}, Live::Placement::menuBar, true, false},
        {"a notch on a second screen",
         {plainScreen(1), notchScreen(2)},
         Live::Placement::notch,
         true,
         true},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The fake screens change first, then Live is told to read them, then the placement is
        // set. Telling Live earlier would leave it with the previous case's screens.
        setup.platform.screenList = c.screens;
        setup.live->screenParametersChanged();
        setup.live->placement.set(c.placement);
        setup.settle();
        EXPECT_EQ(item("showIn")->isVisible(), c.showIn);
        EXPECT_EQ(item("keepOpen")->isVisible(), c.keepOpen);
        if (c.showIn) {
            // The two choices are compared separately, so having both or neither checked fails as
            // well.
            EXPECT_EQ(item("showInNotch")->property("checked").toBool(),
                      c.placement == Live::Placement::notch);
            EXPECT_EQ(item("showInTray")->property("checked").toBool(),
                      c.placement == Live::Placement::menuBar);
        }
    }
    // The picker writes Live's placement, both ways; a value that is no placement is ignored.
    QMetaObject::invokeMethod(item("showInTray"), "clicked");
    // The last case left the placement on the notch, so this click is a real change. The stray
    // value 7 must then leave menuBar in place, and the click on the notch goes back.
    setup.settle();
    EXPECT_EQ(setup.live->placement(), Live::Placement::menuBar);
    controller->model()->changePlacement(static_cast<LivePlacement::Value>(7));
    setup.settle();
    EXPECT_EQ(setup.live->placement(), Live::Placement::menuBar);
    QMetaObject::invokeMethod(item("showInNotch"), "clicked");
    setup.settle();
    EXPECT_EQ(setup.live->placement(), Live::Placement::notch);
}

TEST_F(SettingsTest, SpeedRowReadsAndStepsByTenths) {
    make();
    controller->show();
    EXPECT_EQ(text("speedText"), "1.0×");
    SettingsModel* model = controller->model();
    // Values are rounded to a tenth and kept within 0.5 and 2.0: 1.23 becomes 1.2, 1.45 becomes
    // 1.5, 0.1 is raised to 0.5 and 7 is cut to 2.0. Each stored value differs from the one before
    // it, so a change that never arrives cannot pass unnoticed.
    const struct {
        double moved;
        double stored;
        const char* text;
    } kCases[] = {{1.23, 1.2, "1.2×"}, {0.5, 0.5, "0.5×"}, {2.0, 2.0, "2.0×"},
                  {0.1, 0.5, "0.5×"},  {7, 2.0, "2.0×"},   {1.45, 1.5, "1.5×"}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.moved);
        model->changeSpeed(c.moved);
        setup.settle();
        EXPECT_DOUBLE_EQ(setup.live->speed(), c.stored);
        EXPECT_EQ(text("speedText"), c.text);
        // The slider must move to the stored value, not stay where it was dragged: moved to 7, it
        // ends at 2.0.
        EXPECT_DOUBLE_EQ(item("speedSlider")->property("value").toDouble(), c.stored);
    }
    // From elsewhere (the panel's slider), the row follows.
    setup.live->speed.set(0.8);
    setup.settle();
    EXPECT_EQ(text("speedText"), "0.8×");
    EXPECT_EQ(speedText(1.0), "1.0×");
}

TEST_F(SettingsTest, BigPointerStatusFollowsThePhonesLook) {
    make();
    controller->show();
    EXPECT_EQ(text("bigPointer"), "Off");
    // No look has been set yet, which reads as "Off", the same as a look that is switched off.
    PointerLook look;
    look.on = true;
    // The size is shown as a whole number, with halves going up: 2.5 gives 3× and 2.4 gives 2×.
    // When the pointer is off its size is left out, even at 3.0.
    const struct {
        bool on;
        double size;
        const char* text;
    } kCases[] = {
        {true, 2.5, "On, 3×"}, {true, 2.4, "On, 2×"}, {true, 1.0, "On, 1×"}, {false, 3.0, "Off"}};
    for (const auto& c : kCases) {
        look.on = c.on;
        look.size = c.size;
        setup.live->look.set(look);
        setup.settle();
        EXPECT_EQ(text("bigPointer"), c.text);
    }
    // Clearing the look altogether must also work after one was shown, not only at the start.
    setup.live->look.set(std::nullopt);
    setup.settle();
    EXPECT_EQ(text("bigPointer"), "Off");
}

TEST_F(SettingsTest, EachUpdaterStateHasItsTextsAndButton) {
    make();
    controller->show();
    const Release release{"1.4.2", "https://nivlet.app/linux/Nivlet-1.4.2.tar.gz",
                          "Smoother pointer."};
    using State = Updater::State;
    // States are put straight into the updater, so no request or download runs. An empty `detail`
    // or `button` means the item must be hidden. For "downloading" the `enabled` and `prominent`
    // columns are therefore not compared.
    const struct {
        const char* name;
        State state;
        InPlace inPlace;
        const char* status;
        const char* detail;
        const char* note;
        const char* button;  // "" none
        bool enabled;
        bool prominent;
        UpdateView::State shown;  // as QML reads it
        UpdateView::Icon icon;
    } kCases[] = {
        {"idle, never checked", State::idle(), InPlace::yes, "", "", "", "Check Now", true, false,
         UpdateView::Idle, UpdateView::NoIcon},
        {"checking", State::checking(), InPlace::yes, "Checking…", "", "", "Check Now", false,
         false, UpdateView::Checking, UpdateView::NoIcon},
        {"current", State::current(), InPlace::yes, "Nivlet is up to date.", "", "", "Check Now",
         true, false, UpdateView::Current, UpdateView::Check},
        {"failed", State::failed(), InPlace::yes, "Couldn't check for updates.", "", "",
         "Check Now", true, false, UpdateView::Failed, UpdateView::Warning},
        {"available here", State::available(release), InPlace::yes, "Version 1.4.2 is available.",
         "Smoother pointer.", "", "Install and Restart", true, true, UpdateView::Available,
         UpdateView::NoIcon},
        {"available, package", State::available(release), InPlace::packageManager,
         "Version 1.4.2 is available.", "Smoother pointer.",
         "Your package manager installed this copy and keeps it up to date.", "Download", true,
         true, UpdateView::Available, UpdateView::NoIcon},
        {"downloading", State::downloading(release), InPlace::yes, "Downloading version 1.4.2…", "",
         "", "", true, false, UpdateView::Downloading, UpdateView::NoIcon},
        {"ready", State::ready(release), InPlace::yes, "Version 1.4.2 is ready.",
         "It installs once no remote is connected.", "", "Install and Restart", true, true,
         UpdateView::Ready, UpdateView::NoIcon},
        {"install failed", State::installFailed(release), InPlace::yes,
         "Couldn't install the update.", "", "", "Download", true, true, UpdateView::InstallFailed,
         UpdateView::Warning},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Set before the state, so that the refresh the state causes already sees the right kind
        // of installation. The two "available" cases hold the same release and differ only in
        // this: one offers to install, the other a download and a note.
        bundle.where = c.inPlace;
        updater->state.set(c.state);
        setup.settle();
        EXPECT_EQ(text("updateStatus").toStdString(), c.status);
        // The state and the symbol reach QML as their enumerations, not as names.
        SettingsModel* model = controller->model();
        // The value is taken from the property system, the route QML uses, so a property that
        // returned a plain string would fail here.
        EXPECT_EQ(model->property("updateState").value<UpdateView::State>(), c.shown);
        EXPECT_EQ(model->property("updateIcon").value<UpdateView::Icon>(), c.icon);
        EXPECT_EQ(text("updateDetail").toStdString(), c.detail);
        EXPECT_EQ(item("updateDetail")->isVisible(), *c.detail != '\0');
        EXPECT_EQ(text("updateNote").toStdString(), c.note);
        QQuickItem* button = item("updateButton");
        EXPECT_EQ(button->isVisible(), *c.button != '\0');
        // Text, enabled state and highlight matter only for a button that shows, so a hidden one
        // may keep whatever it had.
        if (*c.button) {
            EXPECT_EQ(button->property("text").toString().toStdString(), c.button);
            EXPECT_EQ(button->isEnabled(), c.enabled);
            EXPECT_EQ(button->property("highlighted").toBool(), c.prominent);
        }
    }
    // Notes that are empty show nothing.
    updater->state.set(State::available(Release{"2.0", "https://nivlet.app/x", ""}));
    // The release has an empty string as its notes, which must hide the line just as missing notes
    // would, rather than leave a blank row.
    setup.settle();
    EXPECT_FALSE(item("updateDetail")->isVisible());
}

TEST_F(SettingsTest, IdleShowsWhenTheLastCheckWasInTheUsersWords) {
    // Set before the window exists, so the first drawing must already have it. Two hours and ten
    // minutes is worded as "2 hours ago"; the rest is dropped.
    updater->lastChecked.set(kNow - std::chrono::hours(2) - std::chrono::minutes(10));
    make();
    controller->show();
    EXPECT_EQ(text("updateStatus"), "2 hours ago");
    // Changed with the window open this time, so the row has to follow the updater's value and not
    // just read it once.
    updater->lastChecked.set(kNow - std::chrono::minutes(5));
    setup.settle();
    EXPECT_EQ(text("updateStatus"), "5 minutes ago");
}

TEST_F(SettingsTest, CheckForUpdatesOpensTheWindowCheckingAndCheckNowIsOffMeanwhile) {
    make();
    // No show() comes before this: asking for a check has to open the window by itself.
    controller->checkNow();
    ASSERT_NE(controller->window(), nullptr);
    setup.settle();
    EXPECT_EQ(http.gets.size(), 1u);
    EXPECT_EQ(text("updateStatus"), "Checking…");
    EXPECT_FALSE(item("updateButton")->isEnabled());
    controller->model()->pressUpdateButton();  // disabled: no second request
    EXPECT_EQ(http.gets.size(), 1u);
    // The feed offers 1.0, which is the version this copy reports, so the answer counts as up to
    // date.
    http.answer(HttpResponse{200, R"({"version":"1.0","url":"https://nivlet.app/a.tar.gz"})"});
    setup.settle();
    EXPECT_EQ(text("updateStatus"), "Nivlet is up to date.");
    // Check Now asks again.
    controller->model()->pressUpdateButton();
    // The number is 1 both before and after the second check, so it cannot be read as a total of
    // checks made. The state below is what shows that a new one began.
    EXPECT_EQ(http.gets.size(), 1u);
    EXPECT_EQ(updater->state().is(), Updater::State::Case::checking);
}

TEST_F(SettingsTest, TheBigPointerRowSaysWhereItCannotShowAndWhy) {
    PointerLook look;
    look.on = true;
    look.size = 2.5;
    // The look stays on at 2.5 throughout. Only the refusal changes, so "On, 3×" has to come back
    // by itself once the refusal is gone.
    setup.live->look.set(look);
    make();
    controller->show();
    // `reasonHolds` is searched for inside the footnote, so the wording around it can change
    // freely. The last case repeats the first to show that a refusal does not stick.
    const struct {
        const char* name;
        std::optional<OverlayRefusal> refusal;
        const char* value;
        const char* reasonHolds;  // a part of the footnote
    } kCases[] = {
        {"it can", std::nullopt, "On, 3×", "Settings › Pointer on the computer."},
        {"Wayland", OverlayRefusal::waylandSession, "Unavailable here", "X11 session"},
        {"no compositor", OverlayRefusal::noCompositor, "Unavailable here", "compositing manager"},
        {"no X display", OverlayRefusal::noXDisplay, "Unavailable here", "X11 display"},
        {"a compositor again", std::nullopt, "On, 3×", "Settings › Pointer on the computer."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Nothing announces a change of refusal; the window learns of it by asking again, hence a
        // tick and not a settle.
        refusal = c.refusal;
        setup.tick();  // the next poll asks again
        EXPECT_EQ(text("bigPointer").toStdString(), c.value);
        EXPECT_NE(item("bigPointerRow")
                      ->property("footnote")
                      .toString()
                      .toStdString()
                      .find(c.reasonHolds),
                  std::string::npos);
    }
}

// Straight on a Wayland compositor the panel cannot show: a row says so, and a declared
// notch offers no choice of home.
TEST_F(SettingsTest, ThePanelRowShowsOnlyWhereThePanelCannot) {
    // The first flag is what the platform answers, the second whether the warning row shows. They
    // are opposites: the row exists to explain a panel that cannot appear.
    const struct {
        bool panel;
        bool rowShown;
    } kCases[] = {{true, false}, {false, true}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.panel);
        panelShows = c.panel;
        // A fresh controller and window for each case, so the answer is in place before the window
        // opens.
        make();
        controller->show();
        setup.settle();
        ASSERT_NE(item("panelRow"), nullptr);
        EXPECT_EQ(item("panelRow")->isVisible(), c.rowShown);
        // The footnote is there even while the row is hidden, so it is checked in both cases.
        EXPECT_NE(item("panelRow")->property("footnote").toString().indexOf("Xwayland"), -1);
        controller->close();
        setup.settle();
    }
}

TEST_F(SettingsTest, EveryBluetoothProblemIsExplainedAndItsButtonDoesSomething) {
    // `opens` has two meanings: the phrase recorded for a settings tool, or a command that the
    // help sheet must contain. With no service the sheet comes up although a tool is installed,
    // and with no adapter there is no button at all.
    const struct {
        const char* name;
        BluetoothState state;
        bool tools;
        const char* says;    // a part of the explanation
        const char* button;  // "" none
        const char* opens;   // what the button did: a tool, a sheet whose commands hold this
    } kCases[] = {
        {"switched off, a tool", BluetoothState::off, true, "switched off",
         "Open Bluetooth Settings", "bluetooth settings"},
        {"switched off, no tool", BluetoothState::off, false, "Wi-Fi works without it",
         "How to Switch It On", "bluetoothctl power on"},
        {"no service", BluetoothState::noService, true, "service is not running", "How to Start It",
         "systemctl enable --now bluetooth"},
        {"no adapter", BluetoothState::noAdapter, true, "can still connect over Wi-Fi", "", ""},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Both are needed: the row counts as a problem only while Bluetooth is not granted, and
        // notReady says which problem it is.
        permissions.bluetooth = false;
        permissions.notReady = c.state;
        tools = c.tools;
        // The list belongs to the fixture and outlives the loop's turn, so an entry from the case
        // before would send this one down the wrong branch.
        opened.clear();
        make();
        controller->show();
        setup.settle();
        QQuickItem* row = item("bluetoothRow");
        ASSERT_NE(row, nullptr);
        EXPECT_NE(row->property("footnote").toString().toStdString().find(c.says),
                  std::string::npos)
            << row->property("footnote").toString().toStdString();
        QQuickItem* button = item("bluetoothRowButton");
        EXPECT_EQ(button->isVisible(), *c.button != '\0');
        if (*c.button) {
            EXPECT_EQ(button->property("text").toString().toStdString(), c.button);
            QMetaObject::invokeMethod(button, "clicked");
            setup.settle();
            QQuickItem* sheet = item("helpCommands");
            // The sheet's item may be absent as well as hidden, so the pointer is tested before it
            // is asked.
            const bool sheetShown = sheet && sheet->isVisible();
            // The branch follows what the click did. If nothing was recorded, a sheet must be
            // visible and hold the command: "switched off, no tool" looks for "bluetoothctl power
            // on". Otherwise exactly one tool was opened and no sheet may show, so a button that
            // does nothing fails in the first branch.
            if (opened.empty()) {
                ASSERT_TRUE(sheetShown);
                EXPECT_NE(sheet->property("text").toString().toStdString().find(c.opens),
                          std::string::npos);
            } else {
                EXPECT_EQ(opened, std::vector<std::string>{c.opens});
                EXPECT_FALSE(sheetShown);
            }
        }
        controller->close();
        setup.settle();
    }
}

TEST_F(SettingsTest, WithoutAToolPointerSizeShowsTheCommandsAndCopiesThem) {
    // Set before make(), so the window starts out knowing that there is no tool.
    tools = false;
    make();
    controller->show();
    setup.settle();
    QMetaObject::invokeMethod(item("pointerSize"), "clicked");
    setup.settle();
    EXPECT_TRUE(opened.empty());
    QQuickItem* commands = item("helpCommands");
    ASSERT_NE(commands, nullptr);
    ASSERT_TRUE(commands->isVisible());
    // This local hides the fixture's text() for the rest of the test, which is why the labels
    // below are read through item().
    const QString text = commands->property("text").toString();
    EXPECT_TRUE(text.contains("cursor-size")) << text.toStdString();
    // Emptied first, so that text left on the clipboard by something else cannot make the
    // comparison pass.
    QGuiApplication::clipboard()->clear();
    QMetaObject::invokeMethod(item("helpCopy"), "clicked");
    setup.settle();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    EXPECT_EQ(item("helpCopy")->property("text").toString(), "Copied");
    // Closing the sheet leaves the window open.
    QMetaObject::invokeMethod(item("helpClose"), "clicked");
    setup.settle();
    // The same item is asked again after closing, so the sheet must hide it and not destroy it.
    EXPECT_FALSE(commands->isVisible());
    EXPECT_NE(controller->window(), nullptr);

    // With the desktop's tool, the button opens it.
    tools = true;
    // The tool appears while the window is open, so a poll has to pass before the button can be
    // expected to act differently.
    setup.tick();
    QMetaObject::invokeMethod(item("pointerSize"), "clicked");
    EXPECT_EQ(opened, std::vector<std::string>{"pointer settings"});
}

TEST_F(SettingsTest, ACheckThatEndsAtOnceStillShowsThatItRan) {
    make();
    controller->show();
    // The state is forced without a press of the button. The window has no attempt of its own to
    // report, so the detail line stays empty.
    updater->state.set(Updater::State::failed());
    setup.settle();
    EXPECT_EQ(text("updateDetail"), "") << "no attempt from this window yet";
    // The expected time goes through the machine's own time zone, as the window's does: 16:00:00
    // where the clock runs on UTC, 17:00:00 one hour east. A fixed string would pass in only one
    // zone.
    const QString at =
        QDateTime::fromSecsSinceEpoch(
            std::chrono::duration_cast<std::chrono::seconds>(kNow.time_since_epoch()).count())
            .toLocalTime()
            .time()
            .toString(QStringLiteral("HH:mm:ss"));
    // The first case goes from failed to failed, so the status text is the same before and after.
    // Only "Last tried at" tells the user that the press did something.
    const struct {
        const char* name;
        std::optional<HttpResponse> answer;  // absent: the request fails
        const char* status;
        QString detail;
    } kCases[] = {
        {"fails again", std::nullopt, "Couldn't check for updates.", "Last tried at " + at + "."},
        {"nothing new",
         HttpResponse{200, R"({"version":"1.0","url":"https://nivlet.app/a.tar.gz"})"},
         "Nivlet is up to date.", "Checked at " + at + "."},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // Do not settle between the press and the answer. The point is a check that begins and
        // ends before the window redraws, and a settle would let it show the state in between.
        controller->model()->pressUpdateButton();
        // The answer comes before the window's next turn: it never sees "Checking…".
        http.answer(c.answer);
        setup.settle();
        EXPECT_EQ(text("updateStatus").toStdString(), c.status);
        EXPECT_EQ(text("updateDetail"), c.detail);
        EXPECT_TRUE(item("updateDetail")->isVisible());
    }
}

TEST_F(SettingsTest, TheUpdateButtonDoesWhatTheStateCalls) {
    // This is what turns the button into a download; with InPlace::yes the same state offers to
    // install.
    bundle.where = InPlace::packageManager;
    make();
    controller->show();
    const Release release{"1.4.2", "https://nivlet.app/linux/Nivlet-1.4.2.tar.gz", std::nullopt};
    updater->state.set(Updater::State::available(release));
    setup.settle();
    // A copy the updater may not replace: Download opens the release in the browser.
    controller->model()->pressUpdateButton();
    // Compared as a whole list, so the page must be opened once and nothing else with it. There is
    // no settle before it: the press opens the page directly.
    EXPECT_EQ(opened, (std::vector<std::string>{release.url}));
}

TEST_F(SettingsTest, OpenAtLoginFallsBackToWhatIsTrueAndSaysWhyOnFailure) {
    make();
    controller->show();
    SettingsModel* model = controller->model();

    // Approval needed: the toggle stays off, and turning it off again asks nothing.
    login.needsApproval = true;
    // The fake returns no error here but stays off, so the model has to show the item's status and
    // not assume that a call without an error worked.
    model->changeOpenAtLogin(true);
    setup.settle();
    EXPECT_EQ(login.registers, 1);
    EXPECT_FALSE(model->openAtLogin());
    EXPECT_FALSE(item("openAtLogin")->property("checked").toBool());
    // The toggle already reads off, so this must not reach the item: one register and no
    // unregister still add up to 1.
    model->changeOpenAtLogin(false);
    EXPECT_EQ(login.registers + login.unregisters, 1);

    // A refusal: one line, the toggle off.
    login.needsApproval = false;
    login.error = "couldn't write /x: Permission denied";
    // The call is made and fails, so the toggle must return to off and the reason must be written
    // out.
    model->changeOpenAtLogin(true);
    setup.settle();
    // An exact match on everything written so far, which also proves that the attempt waiting for
    // approval printed nothing.
    EXPECT_EQ(out.str(), "Open at login: couldn't write /x: Permission denied\n");
    EXPECT_FALSE(model->openAtLogin());

    // It works: on, then off.
    login.error.reset();
    // No settle from here on: the model must give the new value as soon as the call returns.
    model->changeOpenAtLogin(true);
    EXPECT_TRUE(model->openAtLogin());
    model->changeOpenAtLogin(false);
    EXPECT_FALSE(model->openAtLogin());
    // One removal in the whole test, from the last line. The earlier request to turn off did not
    // count.
    EXPECT_EQ(login.unregisters, 1);
}

// A directory of its own for one test, deleted with its contents when the object goes out of
// scope, also after a failed assertion.
struct TempHome {
    TempHome() {
        std::string pattern = (fs::temp_directory_path() / "nivlet-settings-XXXXXX").string();
        // mkdtemp replaces the X's inside `pattern` itself and returns a pointer into it, so the
        // string must be writable and the path takes a copy.
        path = ::mkdtemp(pattern.data());
    }
    ~TempHome() { fs::remove_all(path); }
    fs::path path;
};

TEST_F(SettingsTest, TheLoginToggleWritesAndRemovesTheAutostartEntry) {
    TempHome home;
    AutostartEntry entry({home.path, {}}, "/opt/Nivlet/bin/nivlet");
    // The real autostart entry takes the place of the fake, so the switch, the model and the file
    // on disk are tested together.
    make(&entry);
    controller->show();
    auto* toggle = item("openAtLogin");
    const fs::path file = home.path / "autostart/app.nivlet.Nivlet.desktop";

    // Setting `checked` from code does not emit toggled(), which Qt keeps for the user's own
    // action. The signal is therefore sent by hand, after the value, because the handler acts on
    // the new state.
    toggle->setProperty("checked", true);
    QMetaObject::invokeMethod(toggle, "toggled");
    setup.settle();
    EXPECT_TRUE(fs::exists(file));
    EXPECT_TRUE(toggle->property("checked").toBool());

    toggle->setProperty("checked", false);
    QMetaObject::invokeMethod(toggle, "toggled");
    setup.settle();
    EXPECT_FALSE(fs::exists(file));
    EXPECT_FALSE(toggle->property("checked").toBool());
    // Success is silent in both directions.
    EXPECT_EQ(out.str(), "");

    // A folder that cannot be made: the line, and the toggle back off.
    std::ofstream(home.path / "autostart.tmp") << "x";
    // Puts an ordinary file where the folder should be. The file is written under another name
    // first, since the folder may still hold the name; then the folder goes and the file is
    // renamed into its place.
    fs::remove_all(home.path / "autostart");
    fs::rename(home.path / "autostart.tmp", home.path / "autostart");
    toggle->setProperty("checked", true);
    QMetaObject::invokeMethod(toggle, "toggled");
    setup.settle();
    // rfind with position 0 tests only the beginning of the text. The system's own reason follows
    // the path and may differ between machines.
    EXPECT_EQ(
        out.str().rfind("Open at login: couldn't create " + (home.path / "autostart").string(), 0),
        0u)
        << out.str();
    // The user's flip set the switch to on, so it must be put back actively once writing failed.
    EXPECT_FALSE(toggle->property("checked").toBool());
}

TEST_F(SettingsTest, PermissionRowsArePolledWhileTheWindowLives) {
    make();
    controller->show();
    EXPECT_FALSE(item("inputRow")->property("granted").toBool());
    // Granted while the window is open and with no signal sent, so only polling can turn the rows
    // over.
    permissions.input = true;
    permissions.bluetooth = true;
    setup.tick();
    EXPECT_TRUE(item("inputRow")->property("granted").toBool());
    EXPECT_TRUE(item("bluetoothRow")->property("granted").toBool());
    // Taken directly before closing. Three more ticks must add nothing to it, or a closed window
    // would go on asking.
    const int asked = permissions.asked;
    controller->close();
    setup.settle();
    setup.tick(3);
    EXPECT_EQ(permissions.asked, asked);
}

TEST_F(SettingsTest, LegalPagesCarryTheLanguagesFolder) {
    // The first language decides: Japanese before German gives ja. The region matters for two of
    // them: zh_TW and zh-Hant-HK go to zh-hant while zh_CN goes to zh, and pt_BR has a folder
    // where pt_PT does not. English, "C" and an empty list use the address without a folder.
    // Underscore and hyphen forms both work.
    const struct {
        std::vector<std::string> languages;
        const char* terms;
    } kCases[] = {
        {{"en_US.UTF-8"}, "https://nivlet.app/terms"},
        {{"de_DE.UTF-8"}, "https://nivlet.app/de/terms"},
        {{"de_AT"}, "https://nivlet.app/de/terms"},
        {{"zh_CN.UTF-8"}, "https://nivlet.app/zh/terms"},
        {{"zh_TW.UTF-8"}, "https://nivlet.app/zh-hant/terms"},
        {{"zh-Hant-HK"}, "https://nivlet.app/zh-hant/terms"},
        {{"pt_BR.UTF-8"}, "https://nivlet.app/pt/terms"},
        {{"pt_PT.UTF-8"}, "https://nivlet.app/terms"},
        {{"ja_JP.UTF-8", "de_DE"}, "https://nivlet.app/ja/terms"},
        {{"C.UTF-8"}, "https://nivlet.app/terms"},
        {{}, "https://nivlet.app/terms"},
        {{"ru_RU"}, "https://nivlet.app/ru/terms"},
    };
    make();
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.terms);
        // Changed after make(), so the controller has to ask for the languages on each call and
        // may not keep the first answer.
        languages = c.languages;
        EXPECT_EQ(controller->legalUrl("terms"), c.terms);
    }
    languages = {"fr_FR.UTF-8"};
    EXPECT_EQ(controller->legalUrl("privacy"), "https://nivlet.app/fr/privacy");
    // The function on its own, with a site that ends in a slash: the result must not contain a
    // double one.
    EXPECT_EQ(legalUrl("https://nivlet.app/", "ko", "terms"), "https://nivlet.app/ko/terms");
    controller->show();
    // Uses the address the model hands to QML, so the French folder is checked through to the
    // opened link.
    controller->model()->openUrl(controller->model()->privacyUrl());
    EXPECT_EQ(opened.back(), "https://nivlet.app/fr/privacy");
    EXPECT_EQ(controller->model()->siteHost(), "nivlet.app");
}

TEST_F(SettingsTest, AboutButtonsOpenTheGuideAndQuit) {
    int guides = 0;
    setup.live->onGuide = [&] { ++guides; };
    make();
    controller->show();
    QMetaObject::invokeMethod(item("howToConnect"), "clicked");
    // The fixture's quit only counts, so the window is still there for the lines that follow.
    QMetaObject::invokeMethod(item("quit"), "clicked");
    EXPECT_EQ(guides, 1);
    EXPECT_EQ(quits, 1);
    controller->model()->openPointerSettings();
    EXPECT_EQ(opened, (std::vector<std::string>{"pointer settings"}));
    // The version shown is the same 1.0 that the update tests treat as current.
    EXPECT_EQ(text("version"), "1.0");
}

TEST_F(SettingsTest, TheTraysMenuGainsCheckForUpdatesAfterSettings) {
    make();
    QMenu menu;
    menu.addAction("Setup Guide…");
    menu.addAction("Settings…");
    menu.addAction("Quit Nivlet");
    controller->extendMenu(menu);
    const auto actions = menu.actions();
    // An assertion and not an expectation, because the lines below index into the list.
    ASSERT_EQ(actions.size(), 4);
    // A tray's menu never receives the keys: it shows no shortcut it cannot honour.
    for (QAction* action : actions)
        EXPECT_TRUE(action->shortcut().isEmpty()) << action->text().toStdString();
    EXPECT_EQ(actions[2]->text(), "Check for Updates…");
    // One action has to do both: open the window, which did not exist yet, and start the check.
    actions[2]->trigger();
    EXPECT_NE(controller->window(), nullptr);
    EXPECT_EQ(updater->state().is(), Updater::State::Case::checking);
}

}  // namespace
}  // namespace nivlet::test

namespace nivlet::test {
namespace {

TEST_F(SettingsTest, APointerOnTheMoveRedrawsNothingHere) {
    make();
    controller->show();
    int redraws = 0;
    QObject::connect(controller->model(), &SettingsModel::changed, [&] { ++redraws; });
    // Fifty moves with a settle after each. Settling just once at the end could merge many redraws
    // into one and hide how often they happen.
    for (int i = 0; i < 50; ++i) {
        setup.live->pointer.set(Point{i / 50.0, 0.5});
        setup.live->rate.set(i);
        setup.settle();
    }
    EXPECT_EQ(redraws, 0);
    setup.live->pinned.set(true);
    setup.settle();
    // Proves that the counter is connected at all; without it, the zero above would also pass if
    // the signal never fired.
    EXPECT_EQ(redraws, 1);
}

}  // namespace
}  // namespace nivlet::test

namespace nivlet::test {
namespace {

TEST_F(SettingsTest, SwitchesTheUserFlippedStillFollowChangesMadeElsewhere) {
    make();
    controller->show();
    QQuickItem* keepOpen = nullptr;
    // The name belongs to the row, not to the switch in it, so the switch is found among the
    // children by its Qt class.
    for (QQuickItem* child : item("keepOpen")->findChildren<QQuickItem*>()) {
        if (child->inherits("QQuickSwitch"))
            keepOpen = child;
    }
    ASSERT_NE(keepOpen, nullptr);
    // The user flips it: the control toggles itself and says so.
    ASSERT_TRUE(QMetaObject::invokeMethod(keepOpen, "toggle"));
    // Calling toggle() from code changes `checked`, but the handler waits for toggled(), so both
    // are needed to act as the user does.
    ASSERT_TRUE(QMetaObject::invokeMethod(keepOpen, "toggled"));
    setup.settle();
    EXPECT_TRUE(setup.live->pinned());
    EXPECT_TRUE(keepOpen->property("checked").toBool());
    // The notch's pin button changes it back: the switch shows that.
    setup.live->pinned.set(false);
    setup.settle();
    // The control changed its own value a moment ago, so this shows that it still takes Live's
    // value afterwards and does not hold on to what the user set.
    EXPECT_FALSE(keepOpen->property("checked").toBool());
}

}  // namespace
}  // namespace nivlet::test

namespace nivlet::test {
namespace {

// The feed's version and notes are the feed's own text: shown as letters, never as markup
// (an <img> in them would have the window fetch its URL, over plain http).
TEST_F(SettingsTest, WhatTheFeedSaysIsShownAsLettersAndNothingIsFetched) {
    // The bait's text goes in as the version and as the notes, since they reach two different
    // labels: the version is part of the status line and the notes are the detail.
    MarkupBait bait;
    ASSERT_TRUE(bait.ready());
    make();
    controller->show();
    updater->state.set(Updater::State::available(
        Release{bait.utf8(), "https://nivlet.app/linux/Nivlet.tar.gz", bait.utf8()}));
    setup.settle();
    QQuickWindow* window = controller->window();
    // Drawing the window makes the labels lay out their text, which is when an image in markup
    // would be asked for.
    window->grabWindow();
    const auto texts = textsHolding(window->contentItem(), bait.text());
    // Both labels must be visible and hold the bait. Otherwise the checks below could pass on an
    // empty list.
    for (const char* name : {"updateStatus", "updateDetail"}) {
        EXPECT_TRUE(item(name)->isVisible()) << name;
        EXPECT_TRUE(texts.contains(item(name))) << name << ": " << text(name).toStdString();
    }
    for (QQuickItem* t : texts) EXPECT_TRUE(drawnAsLetters(t)) << t->objectName().toStdString();
    // A second drawing before the question, so that a fetch begun by the first has another chance
    // to show.
    window->grabWindow();
    EXPECT_FALSE(bait.fetched()) << "the window fetched the <img> in the release's notes";
}

}  // namespace
}  // namespace nivlet::test

namespace nivlet::test {
namespace {

TEST_F(SettingsTest, ALinkNoBrowserOpensShowsItsAddressToCopy) {
    noBrowser = true;
    make();
    controller->show();
    setup.settle();
    QQuickWindow* window = controller->window();
    // The language is English, so the address has no folder, and the fixture reports at once that
    // no browser took it.
    controller->model()->openUrl(controller->model()->termsUrl());
    setup.settle();
    // The failed link uses the same sheet as the help commands, with the address in their place,
    // so it can be copied the same way.
    QQuickItem* address = findItem(window, "helpCommands");
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(address->isVisible()) << "the click seemed to do nothing";
    EXPECT_EQ(address->property("text").toString(), "https://nivlet.app/terms");
    EXPECT_EQ(findItem(window, "helpTitle")->property("text").toString(),
              "Open the page in a browser");
}

}  // namespace
}  // namespace nivlet::test
