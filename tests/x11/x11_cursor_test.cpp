// The system cursor on a real X server: position, buttons, artwork from the cursor theme,
// hiding counted by the server, and input that calls for a re-hide.
#include "platform/x11/x11_cursor.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/xvfb.h"

// Xlib last: its macros (None, Bool) trip over gtest's names.
#include <X11/Xcursor/Xcursor.h>
#include <X11/extensions/XTest.h>
#include <X11/extensions/Xfixes.h>

#include "support/x_cursor_hides.h"

namespace nivlet {
namespace {

using test::serverHides;

// The same theme and size for the test's windows and for the cursor reader.
void useAdwaita() {
    setenv("XCURSOR_THEME", "Adwaita", 1);
    setenv("XCURSOR_SIZE", "24", 1);
}

// A plain client of the display: a window under the pointer that shows a given cursor.
class TestClient {
  public:
    explicit TestClient(const std::string& display) : dpy(XOpenDisplay(display.c_str())) {}
    ~TestClient() {
        if (dpy)
            XCloseDisplay(dpy);
    }
    // Maps a window over the whole screen with |cursor| and moves the pointer onto it.
    void show(Cursor cursor) {
        if (!window) {
            window = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 0, 0, 400, 300, 0, 0, 0);
            XMapWindow(dpy, window);
        }
        XDefineCursor(dpy, window, cursor);
        XTestFakeMotionEvent(dpy, 0, 50, 60, 0);
        XSync(dpy, False);
    }
    Display* dpy;
    Window window = 0;
};

TEST(X11Cursor, ReadsPositionAndButtons) {
    NIVLET_START_XVFB(xvfb, "1920x1080x24");
    auto cursor = X11Cursor::open(xvfb->display().c_str());
    ASSERT_TRUE(cursor);
    TestClient client(xvfb->display());
    ASSERT_TRUE(client.dpy);
    XTestFakeMotionEvent(client.dpy, 0, 1234, 567, 0);
    XTestFakeButtonEvent(client.dpy, 3, True, 0);
    XSync(client.dpy, False);
    EXPECT_EQ(cursor->pointer(), (PointerState{{1234, 567}, 0b100}));
    XTestFakeButtonEvent(client.dpy, 3, False, 0);
    XTestFakeButtonEvent(client.dpy, 1, True, 0);
    XSync(client.dpy, False);
    EXPECT_EQ(cursor->pointer().buttons, 0b1u);
    XTestFakeButtonEvent(client.dpy, 1, False, 0);
    XSync(client.dpy, False);
    EXPECT_EQ(cursor->pointer().buttons, 0u);
}

TEST(X11Cursor, ThemeCursorsComeLargeTheArrowIsBuiltInOthersAreTheirOwnImage) {
    useAdwaita();
    NIVLET_START_XVFB(xvfb, "1920x1080x24");
    auto cursor = X11Cursor::open(xvfb->display().c_str());
    ASSERT_TRUE(cursor);
    TestClient client(xvfb->display());
    ASSERT_TRUE(client.dpy);

    XcursorImages* want = XcursorLibraryLoadImages("hand2", "Adwaita", 1024);
    ASSERT_TRUE(want) << "the Adwaita cursor theme is missing (adwaita-icon-theme)";
    const XcursorImage* big = want->images[0];
    ASSERT_GT(big->width, 24u);  // the theme has larger images than the one on screen

    // A pointing hand: the theme's largest artwork, standing for the 24-point cursor.
    client.show(XcursorLibraryLoadCursor(client.dpy, "hand2"));
    const Shape hand = cursor->currentShape();
    ASSERT_FALSE(hand.isArrow());
    EXPECT_EQ(hand.image->width, int(big->width));
    EXPECT_EQ(hand.image->height, int(big->height));
    EXPECT_TRUE(std::equal(hand.image->pixels.begin(), hand.image->pixels.end(), big->pixels));
    const double scale = 24.0 / big->width;
    EXPECT_EQ(hand.size, (Size{24, big->height * scale}));
    EXPECT_EQ(hand.hotSpot, (Point{big->xhot * scale, big->yhot * scale}));
    XcursorImagesDestroy(want);

    // Asked again, and for another copy of the same cursor: the very same bitmap.
    EXPECT_EQ(cursor->currentShape().image, hand.image);
    client.show(XcursorLibraryLoadCursor(client.dpy, "hand2"));
    EXPECT_EQ(cursor->currentShape().image, hand.image);

    // The standard arrow is left to the built-in vector arrow.
    for (const char* name : {"left_ptr", "default"}) {
        client.show(XcursorLibraryLoadCursor(client.dpy, name));
        EXPECT_TRUE(cursor->currentShape().isArrow()) << name;
    }

    // A text beam is another theme cursor.
    client.show(XcursorLibraryLoadCursor(client.dpy, "xterm"));
    const Shape beam = cursor->currentShape();
    ASSERT_FALSE(beam.isArrow());
    EXPECT_NE(beam.image, hand.image);

    // An application's own cursor, without a name: its own pixels and hot spot.
    XcursorImage* own = XcursorImageCreate(10, 6);
    own->xhot = 3;
    own->yhot = 2;
    for (int i = 0; i < 60; ++i) own->pixels[i] = 0xFF00FF00;
    client.show(XcursorImageLoadCursor(client.dpy, own));
    XcursorImageDestroy(own);
    const Shape mine = cursor->currentShape();
    ASSERT_FALSE(mine.isArrow());
    EXPECT_EQ(mine.image->width, 10);
    EXPECT_EQ(mine.image->height, 6);
    EXPECT_EQ(mine.hotSpot, (Point{3, 2}));
    EXPECT_EQ(mine.size, (Size{10, 6}));
    EXPECT_EQ(mine.image->pixels.front(), 0xFF00FF00u);
}

TEST(X11Cursor, HiddenWhileAnyHideIsOpenAtTheServerAsOnce) {
    NIVLET_START_XVFB(xvfb, "640x480x24");
    auto cursor = X11Cursor::open(xvfb->display().c_str());
    ASSERT_TRUE(cursor);
    ASSERT_TRUE(cursor->canHide());
    EXPECT_EQ(serverHides(cursor->display()), 0);
    const struct {
        const char* step;
        int hides;  // + hide, − show
        int counted;
        int atServer;
    } kSteps[] = {
        {"first hide", 1, 1, 1},      {"two re-hides", 2, 3, 1},       {"one show", -1, 2, 1},
        {"the last shows", -2, 0, 0}, {"one show too many", -1, 0, 0},  // no protocol error
        {"hidden again", 1, 1, 1},    {"shown again", -1, 0, 0},
    };
    for (const auto& s : kSteps) {
        for (int i = 0; i < s.hides; ++i) cursor->hide();
        for (int i = 0; i < -s.hides; ++i) cursor->show();
        EXPECT_EQ(cursor->hiddenCount(), s.counted) << s.step;
        EXPECT_EQ(serverHides(cursor->display()), s.atServer) << s.step;
    }
}

TEST(X11Cursor, MotionIsReportedOnDispatchWhileWatched) {
    NIVLET_START_XVFB(xvfb, "640x480x24");
    auto cursor = X11Cursor::open(xvfb->display().c_str());
    ASSERT_TRUE(cursor);
    TestClient client(xvfb->display());
    ASSERT_TRUE(client.dpy);
    int moves = 0, inputs = 0;
    auto motion = cursor->watchMotion([&] { ++moves; });
    ASSERT_TRUE(motion);
    auto input = cursor->watchInput([&] { ++inputs; });
    cursor->pointer();  // a round trip: the selection is in place
    XTestFakeMotionEvent(client.dpy, 0, 100, 100, 0);
    XSync(client.dpy, False);
    cursor->pointer();  // the events are in by the reply
    EXPECT_GE(moves, 1);
    EXPECT_EQ(inputs, 0);
    motion.reset();
    const int before = moves;
    XTestFakeMotionEvent(client.dpy, 0, 200, 100, 0);
    XSync(client.dpy, False);
    cursor->pointer();
    cursor->dispatch();
    EXPECT_EQ(moves, before);
    EXPECT_GE(cursor->connectionFd(), 0);
}

TEST(X11Cursor, InputCallsForARehideWhileWatched) {
    NIVLET_START_XVFB(xvfb, "640x480x24");
    auto cursor = X11Cursor::open(xvfb->display().c_str());
    ASSERT_TRUE(cursor);
    TestClient client(xvfb->display());
    ASSERT_TRUE(client.dpy);
    int calls = 0;
    auto watch = cursor->watchInput([&] { ++calls; });
    cursor->pointer();  // the selection is in place before the input
    const struct {
        const char* name;
        void (*play)(Display*);
    } kInputs[] = {
        {"click",
         [](Display* d) {
             XTestFakeButtonEvent(d, 1, True, 0);
             XTestFakeButtonEvent(d, 1, False, 0);
         }},
        {"scroll",
         [](Display* d) {
             XTestFakeButtonEvent(d, 4, True, 0);
             XTestFakeButtonEvent(d, 4, False, 0);
         }},
        {"key",
         [](Display* d) {
             XTestFakeKeyEvent(d, 38, True, 0);
             XTestFakeKeyEvent(d, 38, False, 0);
         }},
    };
    for (const auto& input : kInputs) {
        const int before = calls;
        input.play(client.dpy);
        XSync(client.dpy, False);
        cursor->pointer();
        EXPECT_GT(calls, before) << input.name;
    }
    watch.reset();
    const int before = calls;
    kInputs[0].play(client.dpy);
    XSync(client.dpy, False);
    cursor->pointer();
    EXPECT_EQ(calls, before);
}

}  // namespace
}  // namespace nivlet
