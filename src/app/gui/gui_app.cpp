#include "app/gui/gui_app.h"

#include <unistd.h>

#include <QApplication>
#include <QQuickWindow>
#include <QSocketNotifier>
#include <QString>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "app/agent/headless_agent.h"
#include "app/agent/input_backend.h"
#include "app/agent/run_headless.h"
#include "app/agent/stop_signals.h"
#include "app/gui/gui_makers.h"
#include "app/gui/input_way_text.h"
#include "app/gui/start_up.h"
#include "app/gui/wiring.h"
#include "base/app_identity.h"
#include "base/defaults.h"
#include "platform/linux/single_instance.h"
#include "platform/qt/qt_live_platform.h"
#include "platform/qt/qt_main_queue.h"
#include "platform/qt/ui_translations.h"
#include "platform/x11/x_guardian.h"

namespace nivlet {

namespace {

// If tearing down ever hangs, the quit still ends the process.
constexpr unsigned kTeardownSeconds = 5;

// Said by a later launch that handed its request to the running copy.
constexpr char kReopenedLine[] = "Nivlet is already running: its setup guide is in front.";

}  // namespace

int runGui(const LaunchOptions& options, const GuiChoice& display, int argc, char** argv) {
    std::unique_ptr<SingleInstance> instance;
    std::string why;
    if (const auto folder = instanceFolder(&why)) {
        auto claim = SingleInstance::claim(*folder, kApplicationId);
        if (std::holds_alternative<SingleInstance::Reopened>(claim)) {
            std::printf("%s\n", kReopenedLine);
            return 0;
        }
        // The lock says another copy runs: a second agent beside it would fight it for
        // the remotes, the port and the panel.
        if (auto* held = std::get_if<SingleInstance::Held>(&claim)) {
            std::fprintf(stderr, "%s\n", held->problem.c_str());
            return 1;
        }
        if (auto* failure = std::get_if<SingleInstance::Failure>(&claim))
            why = failure->problem;
        else
            instance = std::move(std::get<std::unique_ptr<SingleInstance>>(claim));
    }
    // Without the socket this copy still works; a second launch just starts another.
    if (!instance)
        std::fprintf(stderr, "%s\n", why.c_str());

    // Forked while this process is still a single thread; it lets go of what the X sink
    // holds when this process dies in a way no handler sees.
    const auto guardian = XGuardian::start(guardedWays());
    // Caught from here on, before any status line tells a watcher that we are up.
    StopSignals stopSignals;

    // The views are small and flat: Qt Quick's software renderer draws them the same on
    // every machine (a VM, Xvfb, a GPU driver that misbehaves) and needs no GL context.
    if (!std::getenv("QT_QUICK_BACKEND") && !std::getenv("QSG_RHI_BACKEND"))
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    // The interface's windows are X11 windows: on Xwayland where there is one, whatever Qt
    // would pick on a Wayland session (a user's QT_QPA_PLATFORM is left alone). Asked on
    // the command line, so that programs we start do not inherit it.
    std::vector<char*> qtArguments(argv, argv + argc);
    std::string platformOption = "-platform";
    std::string platform = display.platform.value_or("");
    if (!platform.empty()) {
        qtArguments.insert(qtArguments.begin() + 1, {platformOption.data(), platform.data()});
    }
    int qtCount = static_cast<int>(qtArguments.size());
    qtArguments.push_back(nullptr);
    QApplication app(qtCount, qtArguments.data());
    QApplication::setApplicationName(QStringLiteral("Nivlet"));
    // The views' texts in the user's language; standard output stays English.
    const UiTranslations translations = installUiTranslations(QLocale::system());
    QApplication::setDesktopFileName(QString::fromLatin1(kApplicationId));
    // An agent: closing the guide or the settings does not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    QSocketNotifier stopRequests(stopSignals.fd(), QSocketNotifier::Read);
    QObject::connect(&stopRequests, &QSocketNotifier::activated, [&stopSignals] {
        while (stopSignals.take()) {
        }
        QCoreApplication::quit();
    });
    const auto quit = [] {
        // Always on a later turn: the caller may be deep inside a controller.
        QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    };

    JsonFileDefaults defaults(defaultSettingsFile(), std::cerr);
    InputBackend backend = startInputBackend(defaults, guardian.get());

    QtMainQueue main;
    if (backend.keepSettings)
        backend.keepSettings(defaults, main);
    const std::function<bool()> trusted = backend.trusted;
    const InputWayText inputWay =
        inputWayText(backend.kind, sessionKind() == SessionKind::wayland, onGnome());
    const std::function<void()> askForInput = backend.askAgain;
    QtLivePlatform livePlatform(defaults, trusted);
    {
        HeadlessAgent::Options agentOptions{options.aim, kDatagramPort,
                                            HeadlessAgent::Bluetooth::bluez};
        agentOptions.livePlatform = &livePlatform;
        HeadlessAgent agent(main, defaults, std::move(backend), agentOptions);
        GuiMakers::Deps deps{main, defaults, livePlatform, std::cout, quit, instance.get()};
        deps.arguments.assign(argv + 1, argv + argc);
        deps.trusted = trusted;
        deps.inputWay = inputWay;
        deps.askForInput = askForInput;
        deps.uiLanguage = translations.language.toStdString();
        GuiMakers makers(std::move(deps));
        {
            Wiring wiring(agent.live(), defaults, main, makers);
            QApplication::exec();
            ::alarm(kTeardownSeconds);
            // The controllers go first (the big pointer shows the cursor again), then the
            // agent, which lets go of every key and button on the receiver's queue.
        }
    }
    return 0;
}

}  // namespace nivlet
