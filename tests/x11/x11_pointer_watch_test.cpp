// The pointer on its own connection: queries, and the raw events that tell of motion and
// buttons while listening (and only then).
#include "platform/x11/x11_pointer_watch.h"

#include <gtest/gtest.h>
#include <sys/select.h>

#include "support/xvfb.h"

// Xlib last: its macros (None, Bool) trip over gtest's names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

namespace nivlet {
namespace {

struct X11PointerWatchTest : ::testing::Test {
    void SetUp() override {
        std::string why;
        xvfb = test::Xvfb::start("640x480x24", 10, &why);
        if (!xvfb)
            GTEST_SKIP() << "Xvfb cannot start here: " << why;
        watch = X11PointerWatch::open(xvfb->display().c_str());
        ASSERT_TRUE(watch);
        ASSERT_TRUE(watch->canListen());
        client = XOpenDisplay(xvfb->display().c_str());
        ASSERT_TRUE(client);
    }
    void TearDown() override {
        if (client)
            XCloseDisplay(client);
    }
    void move(int x, int y) {
        XTestFakeMotionEvent(client, 0, x, y, CurrentTime);
        XSync(client, False);
    }
    void button(bool down) {
        XTestFakeButtonEvent(client, 1, down ? True : False, CurrentTime);
        XSync(client, False);
    }

    std::unique_ptr<test::Xvfb> xvfb;
    std::unique_ptr<X11PointerWatch> watch;
    Display* client = nullptr;
};

TEST_F(X11PointerWatchTest, QueriesWhereThePointerIsAndWhetherAButtonIsHeld) {
    move(123, 45);
    EXPECT_EQ(watch->query(), (PointerReading{{123, 45}, false}));
    button(true);
    EXPECT_EQ(watch->query(), (PointerReading{{123, 45}, true}));
    button(false);
    EXPECT_EQ(watch->query(), (PointerReading{{123, 45}, false}));
}

TEST_F(X11PointerWatchTest, TellsOfMotionAndButtonsOnlyWhileListening) {
    const struct {
        const char* name;
        void (*play)(X11PointerWatchTest&);
    } cases[] = {
        {"motion", [](X11PointerWatchTest& t) { t.move(300, 200); }},
        {"press", [](X11PointerWatchTest& t) { t.button(true); }},
        {"release", [](X11PointerWatchTest& t) { t.button(false); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        watch->listen(true);
        watch->query();  // a round trip: the selection is in place
        watch->takeActivity();
        c.play(*this);
        watch->query();  // the events are in by the reply
        EXPECT_TRUE(watch->takeActivity());
        EXPECT_FALSE(watch->takeActivity());  // told once
    }
    watch->listen(false);
    watch->query();
    watch->takeActivity();
    move(10, 10);
    button(true);
    button(false);
    watch->query();
    EXPECT_FALSE(watch->takeActivity());
}

TEST_F(X11PointerWatchTest, MotionMakesItsDescriptorReadable) {
    watch->listen(true);
    watch->query();
    watch->takeActivity();
    move(50, 60);
    // The server writes the event to the connection without being asked.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(watch->fd(), &readable);
    timeval wait{5, 0};
    ASSERT_EQ(select(watch->fd() + 1, &readable, nullptr, nullptr, &wait), 1);
    EXPECT_TRUE(watch->takeActivity());
}

}  // namespace
}  // namespace nivlet
