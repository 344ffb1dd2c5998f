// The setup guide offscreen: its window's life, its steps' checks, its texts and its QR code.
#include <gtest/gtest.h>

#include <QPainter>
#include <QQuickItem>
#include <cstdio>
#include <filesystem>

#include "shots/shot_canvas.h"
#include "support/qt/markup_bait.h"
#include "ui/windows/guide_controller.h"
#include "ui/windows/guide_model.h"
#include "ui/windows/qr_code_item.h"
#include "window_fixture.h"

namespace nivlet::test {
namespace {

const QColor kGreen(0x1b, 0x6e, 0x2f);  // the "allowed" green of a light window

// Each test calls make() and then opens the guide through the controller. The lambdas handed to
// the controller read this fixture's fields when they are called, so a test can change tray,
// panelShows or noBrowser after make() and the next call sees the new value. What the guide asks
// of the outside world ends up in opened and quits.
struct GuideTest : ::testing::Test {
    explicit GuideTest(std::vector<Screen> screens = {notchScreen(1)})
        : setup(std::move(screens)) {}

    // Every call creates a new controller on the same Live and replaces the one held here. A test
    // that calls it in a loop closes the window and settles first, so each round starts without a
    // window.
    std::shared_ptr<GuideController> make() {
        GuideController::Deps env{setup.queue, permissions};
        env.downloadUrl = "https://nivlet.app/#download";
        env.inputHelpUrl = "https://nivlet.app/linux#input";
        // The address is recorded before the failure is reported, so a test can see that the link
        // was tried. Here failed() runs inside the call itself, while openInBrowser reports only
        // once the event loop runs.
        env.openUrl = [this](const std::string& url, std::function<void()> failed) {
            opened.push_back(url);
            if (noBrowser)
                failed();
        };
        env.openBluetoothSettings = [this] { opened.push_back("bluetooth settings"); };
        env.computerName = [] { return std::optional<std::string>("Den"); };
        env.trayAvailable = [this] { return tray; };
        env.panelShows = [this] { return panelShows; };
        env.quit = [this] { ++quits; };
        env.bluetoothToolInstalled = [] { return true; };
        controller = GuideController::create(setup.live, env);
        return controller;
    }

    LiveSetup setup;
    bool noBrowser = false;  // every link fails to open
    FakePermissions permissions;
    std::vector<std::string> opened;
    bool tray = true;
    bool panelShows = true;
    int quits = 0;
    // Declared last and so destroyed first, while the queue, the permissions and the fields its
    // lambdas read still exist.
    std::shared_ptr<GuideController> controller;
};

// permissions.asked is the measure throughout: 1 after the build, still 1 after a second show, 2
// after one tick, still 2 after ticking with the window closed, and 3 once it is built again. A
// poll that outlived the window, or a rebuild on the second show, would break this count.
TEST_F(GuideTest, BuiltOnFirstShowBroughtForwardOnTheSecondAndDroppedWhenClosed) {
    make();
    EXPECT_EQ(controller->window(), nullptr);  // nothing until asked
    ASSERT_TRUE(setup.live->onGuide);
    // The first opening goes through Live's hook instead of controller->show(), so the connection
    // between the two is covered as well.
    setup.live->onGuide();
    QQuickWindow* first = controller->window();
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(first->isVisible());
    EXPECT_EQ(first->title(), "Nivlet");
    EXPECT_EQ(first->width(), 772);
    EXPECT_EQ(permissions.asked, 1);  // read when built

    controller->show();
    EXPECT_EQ(controller->window(), first);
    EXPECT_EQ(permissions.asked, 1);

    setup.tick();
    EXPECT_EQ(permissions.asked, 2);  // polled while it exists

    // Done closes it; the window, its state and its tick go.
    auto* done = findItem(first, "done");
    ASSERT_NE(done, nullptr);
    QMetaObject::invokeMethod(done, "clicked");
    // The window and model are checked only after the queued work has run. From here on first
    // points to a window that is gone and must not be used.
    setup.settle();
    EXPECT_EQ(controller->window(), nullptr);
    EXPECT_EQ(controller->model(), nullptr);
    setup.tick(5);
    EXPECT_EQ(permissions.asked, 2);
    EXPECT_EQ(setup.queue.scheduledTimers(), 1u);  // Live's own trust poll only

    // The next show builds afresh and reads the permissions again.
    permissions.input = true;
    // No tick follows this show, so trusted() can be true only if building the window read the
    // permission changed just above.
    controller->show();
    ASSERT_NE(controller->window(), nullptr);
    EXPECT_EQ(permissions.asked, 3);
    EXPECT_TRUE(controller->model()->trusted());
}

TEST_F(GuideTest, StepOneTurnsGreenOnlyWhenInputAndBluetoothAreBothAllowed) {
    make();
    controller->show();
    QQuickWindow* window = controller->window();
    GuideModel* model = controller->model();
    auto* marker = findItem(window, "marker1");
    ASSERT_NE(marker, nullptr);
    EXPECT_FALSE(model->accessDone());
    EXPECT_FALSE(near(colourIn(window, marker, 5, 14), kGreen));

    // The order matters as much as the values: the third step takes input away after both were
    // allowed, so the marker has to lose its green, and the fourth has to bring it back.
    const struct {
        bool input, bluetooth, done;
    } kSteps[] = {
        {true, false, false}, {true, true, true}, {false, true, false}, {true, true, true}};
    for (const auto& s : kSteps) {
        SCOPED_TRACE(testing::Message() << s.input << s.bluetooth);
        permissions.input = s.input;
        permissions.bluetooth = s.bluetooth;
        // Changing the fake's fields tells nobody. The guide learns of it at its next poll, which
        // this tick triggers.
        setup.tick();
        EXPECT_EQ(model->trusted(), s.input);
        EXPECT_EQ(model->bluetooth(), s.bluetooth);
        EXPECT_EQ(model->accessDone(), s.done);
        // The painted colour is checked apart from the model's flag, so a marker that ignores
        // accessDone() fails even when the model is right.
        EXPECT_EQ(near(colourIn(window, marker, 5, 14), kGreen), s.done);
        // Each row shows "Allowed" or its button.
        EXPECT_EQ(findItem(window, "inputRow")->property("granted").toBool(), s.input);
        EXPECT_EQ(findItem(window, "bluetoothRow")->property("granted").toBool(), s.bluetooth);
    }
}

TEST_F(GuideTest, ARemoteInLiveChecksStepsTwoAndThreeAndNamesIt) {
    make();
    controller->show();
    QQuickWindow* window = controller->window();
    GuideModel* model = controller->model();
    EXPECT_FALSE(model->remoteKnown());
    EXPECT_TRUE(findItem(window, "waiting")->isVisible());
    EXPECT_FALSE(findItem(window, "remote")->isVisible());

    // Two devices are set to show that the name comes from the first one, passed through
    // displayName().
    setup.live->devices.set({phone("Ana's iPhone"), phone("Second")});
    setup.settle();
    EXPECT_TRUE(model->remoteKnown());
    EXPECT_EQ(model->remoteName().toStdString(), displayName(phone("Ana's iPhone")));
    EXPECT_FALSE(findItem(window, "waiting")->isVisible());
    EXPECT_TRUE(findItem(window, "remote")->isVisible());
    EXPECT_TRUE(near(colourIn(window, findItem(window, "marker2"), 5, 14), kGreen));
    EXPECT_TRUE(near(colourIn(window, findItem(window, "marker3"), 5, 14), kGreen));
    // No permission was granted in this test, so step one must stay open: knowing a remote does
    // not complete it.
    EXPECT_FALSE(near(colourIn(window, findItem(window, "marker1"), 5, 14), kGreen));

    // An empty list has to lead back to the waiting state, so the remote's steps are not done once
    // and for all.
    setup.live->devices.set({});
    setup.settle();
    EXPECT_FALSE(model->remoteKnown());
    EXPECT_TRUE(findItem(window, "waiting")->isVisible());
}

struct GuideHomeTest : GuideTest {
    GuideHomeTest() : GuideTest({plainScreen(1), notchScreen(2)}) {}
};

// The cases walk down the choices: a notch on the main screen with notch placement, else the tray,
// else a panel at the top, else the background. The third case has a notch, but on the second
// screen of the list, so with a tray present it gives Tray. The last two differ only in
// panelShows, which decides between TopPanel and Background.
TEST_F(GuideHomeTest, ThePictureAndTextsFollowWhereNivletLives) {
    make();
    const struct {
        const char* name;
        std::vector<Screen> screens;
        Live::Placement placement;
        bool tray;
        bool panel;
        GuideHome::Value home;
        const char* title;
    } kCases[] = {
        {"notch on the main screen",
         {notchScreen(2)},
         Live::Placement::notch,
         true,
         true,
         GuideHome::Notch,
         "Nivlet lives at the top of the screen"},
        {"placement in the tray",
         {notchScreen(2)},
         Live::Placement::menuBar,
         true,
         true,
         GuideHome::Tray,
         "Nivlet lives in the system tray"},
        {"notch not on the main screen",
         {plainScreen(1), notchScreen(2)},
         Live::Placement::notch,
         true,
         true,
         GuideHome::Tray,
         "Nivlet lives in the system tray"},
        {"no notch, no tray host",
         {plainScreen(1)},
         Live::Placement::notch,
         false,
         true,
         GuideHome::TopPanel,
         "Nivlet lives at the top of the screen"},
        // Straight on a Wayland compositor with no tray host: a later launch is the way back.
        {"no tray host, and no panel can show",
         {plainScreen(1)},
         Live::Placement::notch,
         false,
         false,
         GuideHome::Background,
         "Nivlet runs in the background"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        setup.platform.screenList = c.screens;
        // The list above is simply assigned in the fake platform, so Live has to be told that the
        // screens changed.
        setup.live->screenParametersChanged();
        setup.live->placement.set(c.placement);
        tray = c.tray;
        panelShows = c.panel;
        controller->show();
        setup.tick();
        EXPECT_EQ(controller->model()->home(), c.home);
        EXPECT_EQ(
            findItem(controller->window(), "homeTitle")->property("text").toString().toStdString(),
            c.title);
        // The controller is shared by all cases. Without closing and settling, the next show()
        // would bring the same window forward instead of building one for the new case.
        controller->close();
        setup.settle();
    }
}

TEST_F(GuideTest, ButtonsOpenTheirPlacesAndShortcutsReachTheMainMenu) {
    int settingsOpened = 0;
    setup.live->onSettings = [&] { ++settingsOpened; };
    make();
    controller->show();
    GuideModel* model = controller->model();
    model->openInputHelp();
    model->openBluetoothSettings();
    model->openDownloadPage();
    EXPECT_EQ(opened,
              (std::vector<std::string>{"https://nivlet.app/linux#input", "bluetooth settings",
                                        "https://nivlet.app/#download"}));
    EXPECT_EQ(model->siteHost(), "nivlet.app");
    EXPECT_EQ(model->computerName(), "Den");
    model->openSettings();
    EXPECT_EQ(settingsOpened, 1);
    model->quit();
    EXPECT_EQ(quits, 1);
}

TEST_F(GuideTest, HowToAllowItShowsTheCommandsInAHelpSheet) {
    make();
    controller->show();
    setup.settle();
    QQuickWindow* window = controller->window();
    // Invoking the signal by name runs its handlers without a mouse event, so the test does not
    // depend on where the button lies.
    QMetaObject::invokeMethod(findItem(window, "inputRowButton"), "clicked");
    setup.settle();
    QQuickItem* commands = findItem(window, "helpCommands");
    ASSERT_NE(commands, nullptr);
    ASSERT_TRUE(commands->isVisible());
    EXPECT_TRUE(commands->property("text").toString().contains("udevadm trigger"));
    EXPECT_TRUE(opened.empty()) << "nothing is handed to another program";
    // The longer explanation is one link away.
    QMetaObject::invokeMethod(findItem(window, "helpMore"), "activated");
    EXPECT_EQ(opened, std::vector<std::string>{"https://nivlet.app/linux#input"});
}

// The way's explanation replaces the row's default sentence, and its flag decides what the button
// does. With the flag set, one press asks the desktop once and opens no sheet; without it, as for
// X11 and uinput, the press shows the help sheet and asks nothing.
TEST_F(GuideTest, OnWaylandTheInputRowSaysTheWayAndAPortalIsAskedAgain) {
    struct Case {
        const char* name;
        InputWayText way;
        const char* action;
        int asked;       // times the desktop is asked again by one press
        bool helpSheet;  // the press shows the help sheet instead
    };
    const Case cases[] = {
        {"X11", {}, "How to Allow It", 0, true},
        {"a portal",
         {"Through the portal. Switch on \u201cAllow remote interaction\u201d.", true},
         "Ask Again",
         1,
         false},
        {"uinput", {"Through /dev/uinput.", false}, "How to Allow It", 0, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both fields are set before make() because the fake outlives the cases: the way must be
        // in place when the window is built, and a count left from the portal case would spoil the
        // next one.
        permissions.way = c.way;
        permissions.askedForInput = 0;
        make();
        controller->show();
        setup.settle();
        QQuickWindow* window = controller->window();
        QQuickItem* row = findItem(window, "inputRow");
        ASSERT_NE(row, nullptr);
        const QString expected = c.way.explanation.empty()
                                     ? QString("Lets Nivlet move the pointer and type.")
                                     : QString::fromStdString(c.way.explanation);
        EXPECT_EQ(row->property("explanation").toString(), expected);
        QQuickItem* button = findItem(window, "inputRowButton");
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->property("text").toString(), c.action);
        QMetaObject::invokeMethod(button, "clicked");
        setup.settle();
        EXPECT_EQ(permissions.askedForInput, c.asked);
        QQuickItem* commands = findItem(window, "helpCommands");
        // A sheet that was never created and one that exists but is hidden both count as not
        // shown.
        EXPECT_EQ(commands != nullptr && commands->isVisible(), c.helpSheet);
        controller->close();
        setup.settle();
    }
}

// zbarimg's reading of |image|, or empty when it finds no code.
std::string decode(const QImage& image) {
    // The process id keeps test programs running at the same time from overwriting each other's
    // picture. Within one process the name is reused, so the file is removed after each reading.
    const auto path = std::filesystem::temp_directory_path() /
                      ("nivlet-guide-qr-" + std::to_string(::getpid()) + ".png");
    image.save(QString::fromStdString(path.string()));
    // With --raw the tool prints the content without the symbol type in front. It ends the content
    // with a newline, which is stripped below so that the result compares equal to the address. If
    // the pipe cannot be opened the result is empty too.
    const std::string command = "zbarimg -q --raw '" + path.string() + "' 2>/dev/null";
    std::string text;
    if (FILE* pipe = ::popen(command.c_str(), "r")) {
        char buffer[512];
        std::size_t n;
        while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
        ::pclose(pipe);
    }
    std::filesystem::remove(path);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// The shell's command -v exits with 0 only when it finds the tool. The QR tests use this to skip,
// not fail, on a machine without it.
bool haveZbar() {
    return std::system("command -v zbarimg >/dev/null 2>&1") == 0;
}

TEST(GuideQrCode, TheCardDecodesToTheDownloadPageAndStaysSharpAtAnyRatio) {
    if (!haveZbar())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    // This test uses no fixture, so it starts the Qt application itself before painting.
    qtApp();
    const auto code = qrCode("https://nivlet.app/#download");
    ASSERT_TRUE(code.has_value());
    for (const qreal ratio : {1.0, 2.0, 1.5}) {
        SCOPED_TRACE(ratio);
        // The white card: 8 points of margin around the 104-point code.
        QImage card(static_cast<int>(120 * ratio), static_cast<int>(120 * ratio),
                    QImage::Format_ARGB32);
        // With the ratio set, the painter works in points while the pixel checks below count
        // device pixels. At 1.5 the card is 180 pixels wide and the code, from 8 to 112 points,
        // covers pixels 12 to 167.
        card.setDevicePixelRatio(ratio);
        card.fill(Qt::white);
        {
            // The inner block ends the painter before the image is saved and read.
            QPainter painter(&card);
            paintQrCode(painter, QRectF(8, 8, 104, 104), *code);
        }
        EXPECT_EQ(decode(card), "https://nivlet.app/#download");
        // Nearest neighbour: no pixel of the code is grey.
        int grey = 0;
        // The ratio 1.5 is the telling case: smoothed scaling would blend black and white where a
        // module's edge falls between two pixels.
        for (int y = 0; y < card.height(); ++y) {
            for (int x = 0; x < card.width(); ++x) {
                const QColor c = card.pixelColor(x, y);
                if (c != QColor(Qt::white) && c != QColor(Qt::black))
                    ++grey;
            }
        }
        EXPECT_EQ(grey, 0);
        // The code fills its frame: dark modules reach its first and last device pixels.
        EXPECT_EQ(card.pixelColor(static_cast<int>(8 * ratio), static_cast<int>(8 * ratio)),
                  QColor(Qt::black));
        // A QR code has a finder pattern in both upper corners, so these pixels are dark whatever
        // the text. At 1.5 the last pixel of the code is 168 - 1 = 167, and pixel 168 already
        // belongs to the white margin.
        EXPECT_EQ(card.pixelColor(static_cast<int>(112 * ratio) - 1, static_cast<int>(8 * ratio)),
                  QColor(Qt::black));
        EXPECT_EQ(card.pixelColor(static_cast<int>(112 * ratio), static_cast<int>(8 * ratio)),
                  QColor(Qt::white));
    }
}

TEST_F(GuideTest, TheWindowsQrCardDecodesAndAnEmptyCodeLeavesTheFrame) {
    if (!haveZbar())
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    make();
    controller->show();
    QQuickWindow* window = controller->window();
    auto* card = findItem(window, "qrCard");
    ASSERT_NE(card, nullptr);
    EXPECT_EQ(card->width(), 120);
    const QImage image = grabbed(*window);
    const QPointF at = card->mapToScene(QPointF(0, 0));
    const qreal r = image.devicePixelRatio();
    // The card's position is in points and the grabbed image in device pixels, so both the corner
    // and the size are multiplied by the ratio.
    const QImage cropped =
        image.copy(QRect(static_cast<int>(at.x() * r), static_cast<int>(at.y() * r),
                         static_cast<int>(120 * r), static_cast<int>(120 * r)));
    EXPECT_EQ(decode(cropped), "https://nivlet.app/#download");
    // This pixel lies in the 8-point margin left of the code, halfway down, and shows that the
    // cut-out really holds the white card.
    EXPECT_EQ(cropped.pixelColor(2, 60), QColor(Qt::white));

    auto* qr = findItem<QrCodeItem>(window, "qrCode");
    ASSERT_NE(qr, nullptr);
    EXPECT_TRUE(qr->hasCode());
    qr->setText("");
    EXPECT_FALSE(qr->hasCode());
    EXPECT_EQ(qr->width(), 104);  // the same frame, empty
    // The whole window is read this time, so a code left anywhere in it would be found.
    EXPECT_EQ(decode(window->grabWindow()), "");
}

}  // namespace
}  // namespace nivlet::test

namespace nivlet::test {
namespace {

// The remote's name comes from its hello: shown as letters, never as markup.
TEST_F(GuideTest, ARemotesNameIsShownAsLettersAndNothingIsFetched) {
    MarkupBait bait;
    ASSERT_TRUE(bait.ready());
    make();
    controller->show();
    setup.live->devices.set({phone(bait.utf8())});
    setup.settle();
    QQuickWindow* window = controller->window();
    // Grabbing forces the window to render, so the name has really been laid out and drawn before
    // its texts are examined.
    window->grabWindow();
    ASSERT_TRUE(findItem(window, "remote")->isVisible());
    const auto texts = textsHolding(findItem(window, "remote"), bait.text());
    // Exactly one text must hold the name. Without this check the loop below would pass on an
    // empty list.
    EXPECT_EQ(texts.size(), 1);
    for (QQuickItem* t : texts) EXPECT_TRUE(drawnAsLetters(t));
    window->grabWindow();
    // Asked last, after both renders, so that a fetch started by either has had its chance to
    // show.
    EXPECT_FALSE(bait.fetched()) << "the guide fetched the <img> in a remote's name";
}

}  // namespace
}  // namespace nivlet::test

namespace nivlet::test {
namespace {

// The failing opener calls back at once, and the guide answers by showing the address in the sheet
// that otherwise holds the input commands, which is why helpCommands is looked up here.
TEST_F(GuideTest, ALinkNoBrowserOpensShowsItsAddressToCopy) {
    noBrowser = true;
    make();
    controller->show();
    setup.settle();
    QQuickWindow* window = controller->window();
    QMetaObject::invokeMethod(findItem(window, "downloadLink"), "activated");
    setup.settle();
    // The browser is still tried first, and just once; the sheet comes as the answer to its
    // failure.
    EXPECT_EQ(opened, std::vector<std::string>{"https://nivlet.app/#download"});
    QQuickItem* address = findItem(window, "helpCommands");
    ASSERT_NE(address, nullptr);
    EXPECT_TRUE(address->isVisible()) << "the click seemed to do nothing";
    EXPECT_EQ(address->property("text").toString(), "https://nivlet.app/#download");
    EXPECT_EQ(findItem(window, "helpCopy")->property("text").toString(), "Copy Address");
}

}  // namespace
}  // namespace nivlet::test
