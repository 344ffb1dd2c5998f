#include "app/agent/run_headless.h"

#include <fcntl.h>
#include <unistd.h>
#include <asio/posix/stream_descriptor.hpp>

#include <cstdio>
#include <iostream>

#include "app/agent/gui_display.h"
#include "app/agent/headless_agent.h"
#include "app/agent/input_backend.h"
#include "app/agent/stop_signals.h"
#include "base/asio_main_queue.h"
#include "base/program_version.h"
#include "platform/x11/x_guardian.h"

namespace nivlet {

namespace {

// If tearing down ever hangs, a stop request still ends the process.
constexpr unsigned kTeardownSeconds = 5;

}  // namespace

std::variant<LaunchOptions, int> prepareProcess(int argc, char** argv) {
    // Every status line is written at once.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    auto parsed = parseLaunchArguments(argc, argv);
    if (const auto* error = std::get_if<LaunchError>(&parsed)) {
        std::fprintf(stderr, "%s\n", error->message.c_str());
        return 2;
    }
    const auto& options = std::get<LaunchOptions>(parsed);
    if (options.version) {
        const std::string_view version = programVersion();
        std::printf("nivlet %.*s\n", static_cast<int>(version.size()), version.data());
        return 0;
    }
    return options;
}

InputBackend startInputBackend(const Defaults& defaults, XHeldInputWatcher* guardian) {
    InputBackend backend = chooseInputBackend(nullptr, commandKeyFrom(defaults), guardian);
    if (!backend.line.empty())
        std::printf("%s\n", backend.line.c_str());
    if (!backend.trusted())
        std::printf("%s\n", backend.accessHint ? backend.accessHint : kInputAccessHint);
    return backend;
}

int runHeadless(const LaunchOptions& options, int argc, char** argv, SayNoDisplay sayNoDisplay,
                Transfers transfers) {
    // Forked while this process is a single thread; it lets go of what the X sink holds
    // when this process dies in a way no handler sees.
    const auto guardian = XGuardian::start(guardedWays());
    // Caught from here on, before any status line tells a watcher that we are up.
    StopSignals stopSignals;
    AsioMainQueue main;
    // A plain dup() would drop close-on-exec.
    asio::posix::stream_descriptor stopRequests(main.context(),
                                                ::fcntl(stopSignals.fd(), F_DUPFD_CLOEXEC, 0));
    stopRequests.async_wait(asio::posix::stream_descriptor::wait_read,
                            [&main](const asio::error_code& ec) {
                                if (!ec)
                                    main.stop();
                            });

    // Problems with the settings file are one line each on standard error; the defaults
    // then apply.
    JsonFileDefaults defaults(defaultSettingsFile(), std::cerr);

    InputBackend backend = startInputBackend(defaults, guardian.get());
    if (sayNoDisplay == SayNoDisplay::yes)
        std::printf("%s\n", kNoDisplayLine);
    if (backend.keepSettings)
        backend.keepSettings(defaults, main);
    {
        HeadlessAgent::Options agentOptions{options.aim, kDatagramPort,
                                            HeadlessAgent::Bluetooth::bluez,
                                            HeadlessAgent::Updates::on};
        agentOptions.arguments.assign(argv + 1, argv + argc);
        agentOptions.pointers = LiveReport::Pointers::unseen;  // no dashboard here
        // The updater's install asks for a normal end, as a stop signal does.
        agentOptions.quit = [&main] { main.stop(); };
        // The running image itself, even once an update has replaced the file.
        if (transfers == Transfers::inHelper)
            agentOptions.fetchHelper = "/proc/self/exe";
        HeadlessAgent agent(main, defaults, std::move(backend), std::move(agentOptions));
        main.run();
        ::alarm(kTeardownSeconds);
    }
    return 0;
}

}  // namespace nivlet
