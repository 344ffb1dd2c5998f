// The headless agent on a real X server: a remote's move reaches the X pointer, and a
// process that can post input says nothing but its Wi-Fi line.
#include <signal.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <future>
#include <thread>

#include "app/agent/headless_agent.h"
#include "base/asio_main_queue.h"
#include "support/child_process.h"
#include "support/test_remote.h"
#include "support/x_recorder.h"
#include "support/xvfb.h"

namespace nivlet {
namespace {

using test::XRecorder;

TEST(HeadlessX11, ARemotesMoveReachesTheXPointer) {
    NIVLET_START_XVFB(xvfb, "1920x1080x24");
    std::string why;
    auto recorder = XRecorder::open(xvfb->display(), &why);
    ASSERT_TRUE(recorder) << why;
    // Read before the agent exists, so the goal below is relative to wherever the server first put
    // the pointer.
    const auto start = recorder->pointer();

    InputBackend backend = chooseInputBackend(xvfb->display().c_str());
    ASSERT_EQ(backend.kind, InputBackend::Kind::x11);
    EXPECT_TRUE(backend.trusted());
    AsioMainQueue main;
    MemoryDefaults defaults;
    auto agent = std::make_unique<HeadlessAgent>(main, defaults, std::move(backend),
                                                 HeadlessAgent::Options{AimTuning{}, 0});
    std::promise<std::uint16_t> portKnown;
    // The port is read on the receiver's own queue and handed to this thread through the promise.
    // The wait on the future has a limit, so a queue that never runs this job fails the test
    // instead of hanging it.
    agent->receiver().queue().post([&] { portKnown.set_value(agent->receiver().port()); });
    auto port = portKnown.get_future();
    ASSERT_EQ(port.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    TestRemote remote(agent->receiver().key(), port.get());

    // A relative move of 40 quarter points: the first command also makes this remote
    // the active one.
    Frame f;
    f.session = 0xC3;
    f.tick = 1;
    f.events.push_back(Frame::Event{1, PointerTotals{}, Bytes{8, 40, 0, 0, 0}});
    remote.send(f, 1);
    ASSERT_TRUE(remote.receiveWithin(10));

    // 40 quarter points make 10 whole ones: from (960, 540) the pointer must end at (970, 540),
    // with y unchanged.
    const std::pair<int, int> goal{start.first + 10, start.second};
    std::pair<int, int> now = start;
    // Polls instead of reading once, as the move may reach the X server later than the reply
    // reaches the remote. It gives up after 1000 waits of 5 ms, about 5 seconds.
    for (int i = 0; i < 1000 && now != goal; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        now = recorder->pointer();
    }
    EXPECT_EQ(now, goal);
    agent.reset();
}

TEST(HeadlessX11, WithXTestStartUpPrintsNoInputAccessHint) {
    NIVLET_START_XVFB(xvfb, "1280x720x24");
    // A writable array, because mkdtemp replaces the X's in place; the result then serves as the
    // config folder and as the parent of a bus path where nothing listens.
    char config[] = "/tmp/nivlet-config-XXXXXX";
    ASSERT_TRUE(::mkdtemp(config));
    auto child = ChildProcess::start(
        {std::string(NIVLET_BINARY_DIR) + "/nivlet", "--headless"},
        {{"XDG_CONFIG_HOME", config},
         {"DISPLAY", xvfb->display()},
         {"DBUS_SYSTEM_BUS_ADDRESS", std::string("unix:path=") + config + "/no-bus"}});
    ASSERT_TRUE(child);
    // Both transports start side by side: their lines come in either order.
    auto line = child->readLine(20);
    ASSERT_TRUE(line) << child->err();
    auto bluetooth = child->readLine(20);
    ASSERT_TRUE(bluetooth) << child->err();
    // Joined before the swap below, so it keeps the order in which the child printed and can be
    // compared with its whole output at the end. A third line, such as the hint, would break that
    // match.
    const std::string first = *line + "\n" + *bluetooth + "\n";
    if (line->starts_with("Bluetooth"))
        std::swap(line, bluetooth);
    EXPECT_EQ(line->rfind("Listening for Wi-Fi on port ", 0), 0u) << *line;
    EXPECT_EQ(*bluetooth, "Bluetooth not ready (state 2). Turn it on / allow access.");
    child->signal(SIGTERM);
    const auto status = child->wait(20);
    ASSERT_TRUE(status);
    // A child killed by SIGTERM's default action fails WIFEXITED, so this passes only if it
    // handles the signal and exits with 0.
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0) << *status;
    EXPECT_EQ(child->out(), first);
    EXPECT_EQ(child->err(), "");
    std::filesystem::remove_all(config);
}

}  // namespace
}  // namespace nivlet
