#pragma once

#include <sys/types.h>

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace nivlet::test {

struct KwinOptions {
    int outputs = 1;  // side by side, each width × height
    int width = 1024, height = 768;
    // Desktop entries where KWin looks for applications (its XDG_DATA_HOME): file name →
    // contents. KWin offers fake input only to a program an entry names.
    std::map<std::string, std::string> entries;
    // Entry files copied there as they are (a build's own).
    std::vector<std::filesystem::path> entryFiles;
    // KWIN_WAYLAND_NO_PERMISSION_CHECKS=1: every program gets every interface.
    bool noPermissionChecks = false;
    // The keyboard layouts (kxkbrc's LayoutList, "de" or "us,ru"); empty: KWin's own.
    std::string layouts;
    // A session bus of the rig's own for KWin (its keyboard layouts are served there);
    // without, KWin has none.
    bool sessionBus = false;
    // KWin runs Xwayland (its clients get DISPLAY), as a Plasma session does.
    bool xwayland = false;
};

// A desktop entry that gives |program| fake input and the lock keys' states.
std::string fakeInputEntry(const std::filesystem::path& program);

// kwin_wayland --virtual on a private XDG_RUNTIME_DIR, configuration, data and cache
// folders, with no session bus. It runs from a plain copy of the binary (Debian's carries a
// file capability that a container refuses). Everything it starts is in one process
// group, stopped when this is destroyed.
class KwinRig {
  public:
    // Starts KWin and waits, at most |timeout| seconds, until it serves clients with all
    // its outputs. Null (with |why| set) when it cannot.
    static std::unique_ptr<KwinRig> start(const KwinOptions& options, double timeout,
                                          std::string* why);
    ~KwinRig();
    KwinRig(const KwinRig&) = delete;
    KwinRig& operator=(const KwinRig&) = delete;

    // The environment a client of this compositor runs with (for ChildProcess::start).
    std::map<std::string, std::optional<std::string>> clientEnv() const;
    const std::string& runtimeDir() const { return runtimeDir_; }
    const std::string& socketName() const { return socket_; }
    // The absolute path of the Wayland socket, for wl_display_connect.
    std::string socketPath() const { return runtimeDir_ + "/" + socket_; }
    // The rig's session bus, when it has one ("unix:path=…"); clientEnv() names it.
    const std::string& busAddress() const { return busAddress_; }
    // KWin's XDG_DATA_HOME: its applications/ folder holds the entries it reads.
    std::filesystem::path dataHome() const { return folder_.path() / "data"; }
    // What KWin said so far (for a failure's message).
    std::string log() const;
    pid_t pid() const { return pid_; }
    // Xwayland's display (":N"); empty without it.
    const std::string& xDisplay() const { return xDisplay_; }

  private:
    KwinRig() = default;
    TempFolder folder_;
    std::string runtimeDir_;
    std::string socket_;
    pid_t pid_ = -1;
    pid_t busPid_ = -1;
    std::string busAddress_;
    std::string xDisplay_;
};

}  // namespace nivlet::test

// In a test body: a started KWin in |var|, or the test fails saying why (./nivlet test
// installs it, so a missing compositor is a fault, not a skip).
#define NIVLET_START_KWIN(var, options)                                \
    std::string var##Why;                                              \
    auto var = ::nivlet::test::KwinRig::start(options, 10, &var##Why); \
    if (!var)                                                          \
    FAIL() << "kwin_wayland cannot start here: " << var##Why
