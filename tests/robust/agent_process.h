#pragma once

#include <signal.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/manual_queue.h"
#include "link/ble_service.h"
#include "support/bluez_stand_in.h"
#include "support/child_process.h"
#include "support/private_bus.h"
#include "support/test_remote.h"

namespace nivlet::test {

namespace fs = std::filesystem;

// A private home for one agent: its config, cache and home folders under one root.
struct AgentFolders {
    AgentFolders() {
        char pattern[] = "/tmp/nivlet-robust-XXXXXX";
        root = ::mkdtemp(pattern);
        for (const auto& f : {config(), cache(), home()}) fs::create_directories(f);
    }
    ~AgentFolders() {
        std::error_code ec;
        // Whatever a test made read-only must not keep its files.
        for (const auto& entry : fs::recursive_directory_iterator(root, ec)) {
            if (entry.is_directory(ec) && !entry.is_symlink(ec))
                fs::permissions(entry.path(), fs::perms::owner_all, ec);
        }
        fs::remove_all(root, ec);
    }
    fs::path config() const { return root / "config"; }
    fs::path cache() const { return root / "cache"; }
    fs::path home() const { return root / "home"; }
    // Where the agent keeps its settings.
    fs::path settings() const { return config() / "nivlet" / "settings.json"; }

    fs::path root;
};

// `nivlet --headless` as a user starts it, with BlueZ (the stand-in, on a private bus)
// to learn the Wi-Fi key and port from, as a phone does. The stand-in is pumped on the
// test's thread whenever it waits.
class AgentProcess {
  public:
    AgentProcess() : standIn_(queue_) {}

    // Starts the agent (behind |wrapper|, a command that execs its arguments, if any) with
    // its folders in |folders|, on |display| (empty: none).
    bool start(const AgentFolders& folders, const std::string& display,
               std::vector<std::string> wrapper = {}) {
        std::vector<std::string> argv = std::move(wrapper);
        argv.push_back(program);
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::map<std::string, std::optional<std::string>> env{
            {"XDG_CONFIG_HOME", folders.config().string()},
            {"XDG_CACHE_HOME", folders.cache().string()},
            {"HOME", folders.home().string()},
            {"DISPLAY", display.empty() ? std::nullopt : std::optional(display)}};
        for (const auto& [name, value] : environment) env[name] = value;
        child_ = ChildProcess::start(argv, env);
        return child_ != nullptr;
    }

    // Runs the stand-in until |done| holds, at most |seconds| of real time.
    bool pumpUntil(const std::function<bool()>& done, double seconds = 20) {
        const auto deadline =
            std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            queue_.runUntilIdle();
            if (done())
                return true;
            if (std::chrono::steady_clock::now() >= deadline)
                return false;
            queue_.waitForReadable(0.005);
        }
    }

    // Waits until the agent has printed |line| on standard output.
    bool says(const std::string& line, double seconds = 20) {
        return pumpUntil(
            [&] {
                while (auto l = child_->readLine(0.002)) lines_.push_back(*l);
                return std::find(lines_.begin(), lines_.end(), line) != lines_.end();
            },
            seconds);
    }

    // What the information characteristic tells a phone that connects now.
    std::optional<HostInfo> hostInfo() {
        // "Advertising" is printed once the registrations are on their way.
        if (!pumpUntil([&] { return standIn_.applicationsRegistered() > 0; }))
            return std::nullopt;
        const auto central = standIn_.addCentral();
        standIn_.connect(central);
        std::optional<BluezStandIn::Answer> answer;
        standIn_.readLong(central, kInformationUuid,
                          [&](BluezStandIn::Answer a) { answer = std::move(a); });
        if (!pumpUntil([&] { return answer.has_value(); }) || answer->code != 0) {
            ADD_FAILURE() << "the information read failed: "
                          << (answer ? static_cast<int>(answer->code) : -1);
            return std::nullopt;
        }
        return HostInfo::decode(answer->value);
    }

    // Ends the agent as the desktop does; its wait status, absent when it did not end.
    std::optional<int> stop() {
        child_->signal(SIGTERM);
        auto status = child_->wait(20);
        while (auto l = child_->readLine(0)) lines_.push_back(*l);
        return status;
    }

    ChildProcess& child() { return *child_; }
    const std::vector<std::string>& lines() const { return lines_; }
    BluezStandIn& standIn() { return standIn_; }

    // The program started: the build's, or an installed copy.
    std::string program = std::string(NIVLET_BINARY_DIR) + "/nivlet";
    // The command line after the program, and variables to set or (nullopt) remove.
    std::vector<std::string> arguments{"--headless"};
    std::map<std::string, std::optional<std::string>> environment;

  private:
    PrivateBus bus_;
    ManualQueue queue_;
    BluezStandIn standIn_;
    std::unique_ptr<ChildProcess> child_;
    std::vector<std::string> lines_;
};

// The device-information packet a phone sends first.
inline Bytes phoneInfoPacket() {
    const std::string json =
        R"({"model":"iPhone16,1","os":"18.0","battery":70,"charging":false,"name":"P"})";
    Bytes info{6};
    info.insert(info.end(), json.begin(), json.end());
    return info;
}

}  // namespace nivlet::test
