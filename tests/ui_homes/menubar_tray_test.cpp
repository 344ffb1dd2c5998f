// The tray home on a real X server: an XEmbed tray (trayer), no tray at all (the panel
// stands in), and a tray that comes and goes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "base/manual_queue.h"
#include "homes_display.h"
#include "platform/qt_x11/x11_panel_surface.h"
#include "platform/qt_x11/x11_pointer_probe.h"
#include "platform/qt_x11/x11_tray_desktop.h"
#include "support/child_process.h"
#include "support/fakes.h"
#include "ui/menubar/menubar_controller.h"
#include "ui/menubar/tray_ink.h"
#include "ui/menubar/tray_watch.h"
#include "ui/notch/notch_panel_window.h"

// Qt before Xlib: Xlib's macros (None, Status, Bool) break Qt's headers.
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QSystemTrayIcon>
#include <QWindow>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace nivlet {
namespace {

using test::testConnection;
using test::waitUntil;

// Windows that carry _XEMBED_INFO inside another application's window: tray icons. (Qt
// marks all its top-level windows so; only a docked icon sits deeper than the root.)
int embeddedIcons(Display* d, Window w, int depth = 0) {
    int n = 0;
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, XInternAtom(d, "_XEMBED_INFO", False), 0, 2, False,
                           AnyPropertyType, &type, &format, &count, &after, &data) == Success &&
        data) {
        XFree(data);
        if (type != None && depth >= 2)
            ++n;
    }
    Window root = None, parent = None;
    Window* children = nullptr;
    unsigned int nChildren = 0;
    if (XQueryTree(d, w, &root, &parent, &children, &nChildren)) {
        for (unsigned i = 0; i < nChildren; ++i) n += embeddedIcons(d, children[i], depth + 1);
        if (children)
            XFree(children);
    }
    return n;
}

int trayIcons() {
    return embeddedIcons(testConnection(), DefaultRootWindow(testConnection()));
}

bool trayOwned() {
    Display* d = testConnection();
    return XGetSelectionOwner(d, XInternAtom(d, "_NET_SYSTEM_TRAY_S0", False)) != None;
}

std::unique_ptr<ChildProcess> startTrayer(const std::vector<std::string>& look = {}) {
    std::vector<std::string> argv{"/usr/bin/trayer", "--edge",      "top",    "--align",
                                  "right",           "--height",    "24",     "--SetDockType",
                                  "false",           "--widthtype", "request"};
    argv.insert(argv.end(), look.begin(), look.end());
    auto trayer = ChildProcess::start(argv, {{"DISPLAY", test::homesDisplay()}});
    if (trayer && !waitUntil(trayOwned, 10))
        return nullptr;
    return trayer;
}

// An XEmbed tray of the test's own, as the freedesktop system tray protocol 0.3 has it: a
// window of one colour that takes the tray selection, says so to the root window, docks
// the icons that ask, and asks them (_NET_SYSTEM_TRAY_COLORS) to draw in |foreground|.
// Served on a connection of its own by serve().
class OwnTray {
  public:
    OwnTray(std::uint32_t backdrop, std::uint32_t foreground)
        : d_(XOpenDisplay(test::homesDisplay().c_str())) {
        if (!d_)
            return;
        XSetWindowAttributes a{};
        a.background_pixel = backdrop;  // Xvfb's default visual: 24-bit TrueColor
        a.override_redirect = True;
        window_ = XCreateWindow(d_, DefaultRootWindow(d_), 600, 0, 160, 32, 0, CopyFromParent,
                                InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect, &a);
        std::vector<long> colours;
        for (int i = 0; i < 4; ++i)
            for (int shift : {16, 8, 0})
                colours.push_back(long((foreground >> shift) & 0xff) * 257);
        XChangeProperty(d_, window_, XInternAtom(d_, "_NET_SYSTEM_TRAY_COLORS", False), XA_CARDINAL,
                        32, PropModeReplace, reinterpret_cast<unsigned char*>(colours.data()),
                        int(colours.size()));
        XSelectInput(d_, window_, ExposureMask);
        XMapRaised(d_, window_);
        const Atom selection = XInternAtom(d_, "_NET_SYSTEM_TRAY_S0", False);
        XSetSelectionOwner(d_, selection, window_, CurrentTime);
        XEvent manager{};
        manager.xclient.type = ClientMessage;
        manager.xclient.window = DefaultRootWindow(d_);
        manager.xclient.message_type = XInternAtom(d_, "MANAGER", False);
        manager.xclient.format = 32;
        manager.xclient.data.l[0] = CurrentTime;
        manager.xclient.data.l[1] = long(selection);
        manager.xclient.data.l[2] = long(window_);
        XSendEvent(d_, DefaultRootWindow(d_), False, StructureNotifyMask, &manager);
        XSync(d_, False);
    }
    ~OwnTray() {
        if (d_)
            XCloseDisplay(d_);
    }
    explicit operator bool() const { return d_ != nullptr; }

    // From then on the tray's right half is |colour|.
    void paintRightHalf(std::uint32_t colour) {
        right_ = colour;
        paint();
    }
    // The whole tray |colour| from now on, as a tray that paints itself again.
    void setBackdrop(std::uint32_t colour) {
        right_.reset();
        XSetWindowBackground(d_, window_, colour);
        XClearWindow(d_, window_);
        XSync(d_, False);
    }
    // Moves the docked icon to |x| in the tray.
    void moveIcon(int x) {
        XMoveWindow(d_, icon_, x, 4);
        XSync(d_, False);
    }

    // Docks each icon that asked since: at (12, 4), 24 pixels square, told it is embedded.
    void serve() {
        const Atom opcode = XInternAtom(d_, "_NET_SYSTEM_TRAY_OPCODE", False);
        for (int i = 0; i < 64 && XPending(d_); ++i) {
            XEvent e{};
            XNextEvent(d_, &e);
            if (e.type == Expose)
                paint();
            if (e.type != ClientMessage || e.xclient.message_type != opcode ||
                e.xclient.data.l[1] != 0)  // SYSTEM_TRAY_REQUEST_DOCK
                continue;
            const Window icon = icon_ = Window(e.xclient.data.l[2]);
            XReparentWindow(d_, icon, window_, 12, 4);
            XResizeWindow(d_, icon, 24, 24);
            XMapWindow(d_, icon);
            XEvent notify{};
            notify.xclient.type = ClientMessage;
            notify.xclient.window = icon;
            notify.xclient.message_type = XInternAtom(d_, "_XEMBED", False);
            notify.xclient.format = 32;
            notify.xclient.data.l[0] = CurrentTime;
            notify.xclient.data.l[1] = 0;  // XEMBED_EMBEDDED_NOTIFY
            notify.xclient.data.l[3] = long(window_);
            notify.xclient.data.l[4] = 0;
            XSendEvent(d_, icon, False, NoEventMask, &notify);
        }
        XSync(d_, False);
    }

  private:
    void paint() {
        if (!right_)
            return;
        GC gc = XCreateGC(d_, window_, 0, nullptr);
        XSetForeground(d_, gc, *right_);
        XFillRectangle(d_, window_, gc, 80, 0, 80, 32);
        XFreeGC(d_, gc);
        XSync(d_, False);
    }

    Display* d_;
    Window window_ = None;
    Window icon_ = None;
    std::optional<std::uint32_t> right_;
};

// The screen's pixels in |r| (root pixels), 0xRRGGBB, row by row.
std::vector<std::uint32_t> screenPixels(const Rect& r) {
    Display* d = testConnection();
    std::vector<std::uint32_t> out;
    XImage* image = XGetImage(d, DefaultRootWindow(d), int(r.x), int(r.y), unsigned(r.width),
                              unsigned(r.height), AllPlanes, ZPixmap);
    if (!image)
        return out;
    for (int y = 0; y < image->height; ++y)
        for (int x = 0; x < image->width; ++x)
            out.push_back(std::uint32_t(XGetPixel(image, x, y)) & 0xffffff);
    XDestroyImage(image);
    return out;
}

// How far |c| lies from the blends of |a| and |b| (the colours an antialiased line of ink
// |b| on |a| can have), in RGB steps.
double offTheBlend(std::uint32_t c, std::uint32_t a, std::uint32_t b) {
    const auto ch = [](std::uint32_t v, int shift) { return double((v >> shift) & 0xff); };
    double dot = 0, len = 0;
    for (int s : {16, 8, 0}) {
        dot += (ch(c, s) - ch(a, s)) * (ch(b, s) - ch(a, s));
        len += (ch(b, s) - ch(a, s)) * (ch(b, s) - ch(a, s));
    }
    const double t = len > 0 ? std::clamp(dot / len, 0.0, 1.0) : 0;
    double off = 0;
    for (int s : {16, 8, 0}) {
        const double d = ch(c, s) - (ch(a, s) + t * (ch(b, s) - ch(a, s)));
        off += d * d;
    }
    return std::sqrt(off);
}

constexpr char kDashboard[] = R"(import QtQuick
Rectangle { width: 600; height: 248; color: "black" })";

struct TrayHome : ::testing::Test {
    void SetUp() override {
        NIVLET_NEED_HOMES_DISPLAY();
        platform.screenList = {Screen{1, {0, 0, 1920, 1080}, 0, std::nullopt, std::nullopt}};
        live = Live::create(platform, defaults, queue);
        engine = std::make_unique<QQmlEngine>();
        dashboard = std::make_unique<QQmlComponent>(engine.get());
        dashboard->setData(kDashboard, QUrl());
        auto window = std::make_unique<QtPanelWindow>(nullptr, makeX11PanelSurface());
        panel = window.get();
        notch = std::make_unique<NotchController>(
            NotchController::Deps{live, platform, queue, std::move(window), makePointerProbe()});
    }
    void makeController() {
        xembed = test::claimTrayProtocol(test::TrayProtocol::xembed);
        menubar = std::make_unique<MenuBarController>(MenuBarController::Deps{
            live, queue,
            [this](QQuickItem*) { return qobject_cast<QQuickItem*>(dashboard->create()); },
            notch.get(), [this] { ++quits; }, makeX11TrayDesktop()});
    }
    // Tray polls, with the toolkit's events handled in between.
    void poll(int times = 2) {
        for (int i = 0; i < times; ++i) {
            waitUntil([] { return false; }, 0.05);
            queue.advance(TrayWatch::kPollInterval);
        }
    }
    void clickAt(int x, int y) {
        test::movePointer(x, y);
        test::clickButton();
    }
    // A click as a hand gives it: the pointer arrives on the icon, then presses. (A press
    // sent in the same instant as the motion into trayer's socket gets lost.)
    void clickIcon() {
        struct EnterSpy : QObject {
            bool entered = false;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Enter &&
                    o->objectName() == QLatin1String("QSystemTrayIconSys"))
                    entered = true;
                return false;
            }
        } spy;
        qApp->installEventFilter(&spy);
        const QPoint at = iconCentre();
        test::movePointer(at.x(), at.y());
        waitUntil([&] { return spy.entered; });
        qApp->removeEventFilter(&spy);
        test::clickButton();
    }
    void expectAnInkThatReadsOnEveryTray();
    // The next look at the tray, at most one each half of its interval in real time: the
    // tray and the compositor are real processes, and looks the manual clock ran ahead of
    // them would all be over before a busy one had painted.
    void lookAgain() {
        if (sinceLook.isValid() && sinceLook.elapsed() < kLookPaceMs)
            return;
        sinceLook.start();
        queue.advance(MenuBarController::kLookInterval);
    }
    static constexpr qint64 kLookPaceMs = qint64(MenuBarController::kLookInterval * 500);
    QElapsedTimer sinceLook;
    QPoint iconCentre() {
        const Rect r = menubar->iconGeometry().value_or(Rect{});
        return {int(r.midX()), int(r.midY())};
    }

    ManualQueue queue{0};
    FakeLivePlatform platform;
    MemoryDefaults defaults;
    std::shared_ptr<Live> live;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQmlComponent> dashboard;
    QtPanelWindow* panel = nullptr;
    std::unique_ptr<NotchController> notch;
    std::unique_ptr<MenuBarController> menubar;
    int quits = 0;
    bool xembed = false;
};

#define NIVLET_NEED_XEMBED() \
    if (!xembed)             \
    GTEST_SKIP() << "the toolkit chose StatusNotifierItem earlier in this process"

TEST_F(TrayHome, XEmbedTrayShowsTheIconAndTheClicksToggleThePopover) {
    auto trayer = startTrayer();
    ASSERT_TRUE(trayer) << "trayer did not take the tray";
    makeController();
    NIVLET_NEED_XEMBED();
    ASSERT_TRUE(menubar->trayAvailable());
    EXPECT_EQ(menubar->item(), nullptr);
    menubar->setVisible(true);
    ASSERT_NE(menubar->item(), nullptr);
    EXPECT_FALSE(notch->shown());
    const bool docked = waitUntil([&] { return trayIcons() == 1 && menubar->iconGeometry(); });
    ASSERT_TRUE(docked) << trayIcons() << " icons, geometry " << menubar->item()->geometry().width()
                        << "x" << menubar->item()->geometry().height();
    // The icon shows the phase it was made in at once.
    EXPECT_EQ(menubar->shownPhase(), Live::Phase::waiting);
    EXPECT_EQ(menubar->item()->toolTip(), QStringLiteral("Nivlet · Waiting"));
    live->phase.set(Live::Phase::paused);
    EXPECT_EQ(menubar->item()->toolTip(), QStringLiteral("Nivlet · Paused"));

    const QPoint icon = iconCentre();
    clickIcon();
    ASSERT_TRUE(waitUntil([&] { return menubar->popover().holdsInput(); }));
    const QRect frame = menubar->popover().geometry();
    EXPECT_EQ(frame.size(), QSize(600, 248));
    EXPECT_TRUE(QRect(0, 0, 1920, 1080).contains(frame));
    // Under the icon, in trayer's 24-point strip at the top right; the popover's right edge
    // stays on the screen, 8 points clear of its edge.
    const Rect at = menubar->iconGeometry().value_or(Rect{});
    EXPECT_GE(at.x, 1880);
    EXPECT_LE(at.maxY(), 24);
    EXPECT_EQ(frame, QRect(1312, int(at.maxY()) + 4, 600, 248));
    clickAt(icon.x(), icon.y());  // a second click on the icon closes it
    EXPECT_TRUE(waitUntil([&] { return !menubar->popover().isOpen(); }));

    // Escape and a click elsewhere close it too.
    menubar->toggle();
    ASSERT_TRUE(waitUntil([&] { return menubar->popover().holdsInput(); }));
    XTestFakeKeyEvent(testConnection(), XKeysymToKeycode(testConnection(), XK_Escape), True, 0);
    XTestFakeKeyEvent(testConnection(), XKeysymToKeycode(testConnection(), XK_Escape), False, 0);
    XSync(testConnection(), False);
    EXPECT_TRUE(waitUntil([&] { return !menubar->popover().isOpen(); }));
    menubar->toggle();
    ASSERT_TRUE(waitUntil([&] { return menubar->popover().holdsInput(); }));
    clickAt(300, 900);
    EXPECT_TRUE(waitUntil([&] { return !menubar->popover().isOpen(); }));
    // So does a window of ours coming forward, as the settings do from the gear: it would
    // open under the popover.
    menubar->toggle();
    ASSERT_TRUE(waitUntil([&] { return menubar->popover().holdsInput(); }));
    {
        QWindow settings;
        settings.setGeometry(600, 300, 400, 300);
        settings.show();
        settings.requestActivate();
        EXPECT_TRUE(waitUntil([&] { return !menubar->popover().isOpen(); }));
        EXPECT_TRUE(waitUntil([&] { return QGuiApplication::focusWindow() == &settings; }));
    }

    // Removing the item while the popover is open closes it first.
    menubar->toggle();
    ASSERT_TRUE(waitUntil([&] { return menubar->popover().holdsInput(); }));
    menubar->setVisible(false);
    EXPECT_EQ(menubar->item(), nullptr);
    EXPECT_FALSE(menubar->popover().isOpen());
    EXPECT_TRUE(waitUntil([&] { return trayIcons() == 0; }));
    // Without the item the phase is no longer watched.
    live->phase.set(Live::Phase::live);
    EXPECT_EQ(menubar->shownPhase(), std::nullopt);
}

TEST_F(TrayHome, WithoutATrayThePanelStandsInUntilOneAppears) {
    if (!test::claimTrayProtocol(test::TrayProtocol::xembed))
        GTEST_SKIP() << "the toolkit chose StatusNotifierItem earlier in this process";
    ASSERT_FALSE(trayOwned());
    // A tray of an earlier test in this process may still be gone only on the server.
    ASSERT_TRUE(waitUntil([] { return !QSystemTrayIcon::isSystemTrayAvailable(); }));
    makeController();
    NIVLET_NEED_XEMBED();
    EXPECT_FALSE(menubar->trayAvailable());
    menubar->setVisible(true);
    EXPECT_EQ(menubar->item(), nullptr);
    ASSERT_TRUE(notch->shown());
    EXPECT_TRUE(waitUntil([&] { return panel->window().isExposed(); }));
    EXPECT_EQ(panel->frame(), (Rect{550, 0, 820, 320}));
    EXPECT_EQ(notch->metrics(), (NotchMetrics{0, 24}));
    // A placement change without a notch hides the notch home, not the stand-in.
    notch->setVisible(false);
    EXPECT_TRUE(notch->shown());

    auto trayer = startTrayer();
    ASSERT_TRUE(trayer);
    poll();
    ASSERT_NE(menubar->item(), nullptr);
    EXPECT_FALSE(notch->shown());
    EXPECT_TRUE(waitUntil([&] { return trayIcons() == 1; }));

    trayer.reset();  // the tray goes away
    ASSERT_TRUE(waitUntil([] { return !trayOwned(); }));
    poll();
    EXPECT_EQ(menubar->item(), nullptr);
    EXPECT_TRUE(notch->shown());

    menubar->setVisible(false);
    EXPECT_FALSE(notch->shown());
}

// The drawn mark on an XEmbed tray takes one ink, chosen by what the tray shows of itself,
// and it reads off the screen at 4.5:1 in every phase: trayer tinted light and dark (the
// ink read from its pixels), and a tray that asks its icons for a colour.
void TrayHome::expectAnInkThatReadsOnEveryTray() {
    const std::vector<std::string> tinted{"--transparent", "true", "--alpha", "0", "--tint"};
    const auto tint = [&](const char* colour) {
        auto argv = tinted;
        argv.push_back(colour);
        return argv;
    };
    const struct {
        const char* name;
        std::optional<std::vector<std::string>> trayer;  // none: the test's own tray
        std::uint32_t asked;  // what the test's own tray asks for, on navy
        bool darkInk;
    } kCases[] = {
        {"trayer as it comes (GTK's grey)", std::vector<std::string>{}, 0, true},
        {"trayer light", tint("0xf4f4f4"), 0, true},
        {"trayer dark", tint("0x303030"), 0, false},
        {"a tray that asks for amber", std::nullopt, 0xffc857, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<ChildProcess> trayer;
        std::unique_ptr<OwnTray> own;
        if (!c.trayer) {
            own = std::make_unique<OwnTray>(0x1e2a3c, c.asked);
            ASSERT_TRUE(*own);
        } else {
            trayer = startTrayer(*c.trayer);
            ASSERT_TRUE(trayer) << "trayer did not take the tray";
        }
        const auto serve = [&] {
            if (own)
                own->serve();
        };
        // Generous waits: trayer (GTK) starts slowly on a loaded machine.
        ASSERT_TRUE(
            waitUntil([] { return trayOwned() && QSystemTrayIcon::isSystemTrayAvailable(); }, 20));
        makeController();
        menubar->setVisible(true);
        ASSERT_NE(menubar->item(), nullptr);
        ASSERT_TRUE(waitUntil(
            [&] {
                serve();
                return trayIcons() == 1 && menubar->iconGeometry();
            },
            20));
        // Once docked, the looks read the tray (again at the few after, should it paint
        // itself late).
        const auto inkIsDark = [&] {
            const std::uint32_t ink = menubar->ink()->rgb() & 0xffffff;
            return contrastRatio(ink, 0x000000) < contrastRatio(ink, 0xffffff);
        };
        ASSERT_TRUE(waitUntil(
            [&] {
                serve();
                lookAgain();
                return menubar->ink() && inkIsDark() == c.darkInk;
            },
            20));
        // The backdrop as the screen shows it, beside the icon's corner: a busy tray may
        // still be painting there (black) after the ink was chosen.
        const Rect place = menubar->iconGeometry().value_or(Rect{});
        const std::uint32_t ink = menubar->ink()->rgb() & 0xffffff;
        if (c.asked) {
            EXPECT_EQ(ink, c.asked);
        }
        std::uint32_t backdrop = 0;
        EXPECT_TRUE(waitUntil(
            [&] {
                serve();
                const auto corner = screenPixels(Rect{place.x - 1, place.y - 1, 1, 1});
                if (corner.size() != 1)
                    return false;
                backdrop = corner[0];
                return contrastRatio(ink, backdrop) >= 4.5;
            },
            20))
            << std::hex << ink << " on " << backdrop;

        for (const Live::Phase phase :
             {Live::Phase::waiting, Live::Phase::live, Live::Phase::paused}) {
            SCOPED_TRACE(int(phase));
            live->phase.set(phase);
            const Rect at = menubar->iconGeometry().value_or(Rect{});
            int strong = 0, off = 0;
            std::uint32_t worst = 0;
            // The mark as the tray shows it: lines of the ink at 4.5:1 or more, edges only
            // blends of the ink and the backdrop (no rim, no second ink).
            const bool reads = waitUntil(
                [&] {
                    serve();
                    strong = off = 0;
                    for (const std::uint32_t p : screenPixels(at)) {
                        strong += contrastRatio(p, backdrop) >= 4.5 ? 1 : 0;
                        if (offTheBlend(p, backdrop, ink) > 40) {
                            ++off;
                            worst = p;
                        }
                    }
                    return strong >= 20 && off == 0;
                },
                20);
            EXPECT_TRUE(reads) << strong << " pixels at 4.5:1, " << off << " off the blend (#"
                               << std::hex << worst << ")";
        }
        if (own) {
            // The icon moves onto a light part of the tray: the next look reads it again,
            // and the amber asked for would not read there, so the ink turns dark.
            own->paintRightHalf(0xf0f0f0);
            own->moveIcon(112);
            EXPECT_TRUE(waitUntil([&] {
                serve();
                lookAgain();
                return menubar->ink() &&
                       contrastRatio(menubar->ink()->rgb() & 0xffffff, 0xf0f0f0) >= 4.5;
            }));
            // Then the tray paints itself navy again, the icon staying put (as a tray that
            // paints late after placing an icon): the looks just after a change read it
            // again, and the amber it asks for comes back.
            own->setBackdrop(0x1e2a3c);
            EXPECT_TRUE(waitUntil([&] {
                serve();
                lookAgain();
                return menubar->ink() && (menubar->ink()->rgb() & 0xffffff) == c.asked;
            }));
        }
        menubar.reset();
        trayer.reset();
        own.reset();
        ASSERT_TRUE(
            waitUntil([] { return !trayOwned() && !QSystemTrayIcon::isSystemTrayAvailable(); }));
    }
}

TEST_F(TrayHome, TheDrawnMarkTakesAnInkThatReadsOnTheTraysBackdrop) {
    if (!test::claimTrayProtocol(test::TrayProtocol::xembed))
        GTEST_SKIP() << "the toolkit chose StatusNotifierItem earlier in this process";
    expectAnInkThatReadsOnEveryTray();
}

// The screen's pixels are read the same under a compositing manager, which draws the
// windows itself.
TEST_F(TrayHome, TheDrawnMarkTakesAnInkThatReadsOnTheTraysBackdropUnderACompositor) {
    if (!test::claimTrayProtocol(test::TrayProtocol::xembed))
        GTEST_SKIP() << "the toolkit chose StatusNotifierItem earlier in this process";
    auto compositor =
        ChildProcess::start({"/usr/bin/xcompmgr"}, {{"DISPLAY", test::homesDisplay()}});
    ASSERT_TRUE(compositor);
    Display* d = testConnection();
    const Atom owner = XInternAtom(d, "_NET_WM_CM_S0", False);
    ASSERT_TRUE(waitUntil([&] { return XGetSelectionOwner(d, owner) != None; }, 20));
    expectAnInkThatReadsOnEveryTray();
}

TEST_F(TrayHome, MenuHasWhatATrayAppOffers) {
    makeController();
    int guides = 0, settings = 0;
    live->onGuide = [&] { ++guides; };
    live->onSettings = [&] { ++settings; };
    QStringList texts;
    for (QAction* a : menubar->menu().actions())
        if (!a->isSeparator())
            texts << a->text();
    EXPECT_EQ(texts, (QStringList{"Setup Guide…", "Settings…", "Pause", "Quit Nivlet"}));
    const auto actions = menubar->menu().actions();
    actions[0]->trigger();
    actions[1]->trigger();
    EXPECT_EQ(guides, 1);
    EXPECT_EQ(settings, 1);
    actions[2]->trigger();
    EXPECT_TRUE(live->pausedHere.get());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Resume"));
    actions[2]->trigger();
    EXPECT_FALSE(live->pausedHere.get());
    EXPECT_EQ(actions[2]->text(), QStringLiteral("Pause"));
    actions.back()->trigger();
    EXPECT_EQ(quits, 1);
}

}  // namespace
}  // namespace nivlet
