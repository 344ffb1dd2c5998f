// What sway's IPC says of its workspaces, read from what a sway may send: its own answers
// come from a real sway in the Wayland tests; here, replies no sway should send, and a
// sway that never answers, which must not hold the interface up.
#include "platform/linux/sway_ipc.h"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "support/temp_folder.h"

namespace nivlet {
namespace {

TEST(SwayWorkspaces, OnlyVisibleWorkspacesWithARectangleCount) {
    const struct {
        const char* reply;
        std::vector<Rect> rects;
    } cases[] = {
        {R"([{"visible":true,"rect":{"x":0,"y":23,"width":1280,"height":777}},
             {"visible":false,"rect":{"x":0,"y":23,"width":1280,"height":777}},
             {"visible":true,"rect":{"x":1280,"y":0,"width":800,"height":600}}])",
         {{0, 23, 1280, 777}, {1280, 0, 800, 600}}},
        {R"([{"visible":true,"rect":{"x":0,"y":0,"width":0,"height":768}}])", {}},
        {R"([{"visible":true}, {"visible":true,"rect":[1,2,3,4]}, 7, "x"])", {}},
        {R"({"visible":true,"rect":{"x":0,"y":0,"width":10,"height":10}})", {}},
        {R"([{"visible":true,"rect":{"x":0,"y":0,"width":10,"height":10})", {}},
        {"", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.reply);
        EXPECT_EQ(visibleWorkspaceRects(c.reply), c.rects);
    }
}

// A socket at |path| that takes connections and then does what |serve| does with each.
class StandIn {
  public:
    StandIn(const std::string& path, std::function<void(int)> serve) {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(fd_, 1);
        thread_ = std::thread([this, serve] {
            const int client = ::accept(fd_, nullptr, nullptr);
            if (client >= 0) {
                serve(client);
                ::close(client);
            }
        });
    }
    ~StandIn() {
        ::shutdown(fd_, SHUT_RDWR);
        thread_.join();
        ::close(fd_);
    }

  private:
    int fd_ = -1;
    std::thread thread_;
};

TEST(SwayWorkspaces, ASwayThatAnswersWronglyOrNotAtAllGivesNothingAndLetsGo) {
    TempFolder folder;
    const std::string path = (folder.path() / "sway-ipc").string();
    // Reads the request, then answers with |reply| (empty: never), and holds the connection
    // until the caller lets go: a caller that waited without end would hang the test.
    auto answering = [](std::string reply) {
        return [reply](int fd) {
            char request[14];
            if (::recv(fd, request, sizeof request, MSG_WAITALL) != sizeof request)
                return;
            if (!reply.empty())
                ::send(fd, reply.data(), reply.size(), MSG_NOSIGNAL);
            char rest;
            ::recv(fd, &rest, 1, 0);
        };
    };
    auto header = [](const char* magic, std::uint32_t length, std::uint32_t type) {
        std::string h(magic, 6);
        h.append(reinterpret_cast<const char*>(&length), 4);
        h.append(reinterpret_cast<const char*>(&type), 4);
        return h;
    };
    const struct {
        const char* what;
        std::string reply;
    } cases[] = {
        {"no answer", ""},
        {"another protocol", header("HTTP/1", 2, 1) + "[]"},
        {"another reply's type", header("i3-ipc", 2, 3) + "[]"},
        {"a reply it never finishes", header("i3-ipc", 100, 1) + "[]"},
        {"a length no reply has", header("i3-ipc", 0xffffffffu, 1)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ::unlink(path.c_str());
        StandIn sway(path, answering(c.reply));
        EXPECT_FALSE(swayUsableAreas(path, 200));
    }
    EXPECT_FALSE(swayUsableAreas((folder.path() / "nobody-here").string(), 200));
}

}  // namespace
}  // namespace nivlet
