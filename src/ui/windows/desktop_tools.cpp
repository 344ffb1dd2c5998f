#include "ui/windows/desktop_tools.h"

#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QProcess>
#include <QSocketNotifier>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <sstream>
#include <thread>

extern char** environ;

namespace nivlet {

namespace {

struct Tool {
    const char* desktop;  // as XDG_CURRENT_DESKTOP names it; empty: any desktop
    SettingsPage page;
    const char* program;
    std::vector<std::string> arguments;
};

// Each desktop's own tool first, then what works on any.
const std::vector<Tool>& tools() {
    static const std::vector<Tool> kTools = {
        {"GNOME", SettingsPage::bluetooth, "gnome-control-center", {"bluetooth"}},
        {"GNOME", SettingsPage::pointerSize, "gnome-control-center", {"universal-access"}},
        {"Unity", SettingsPage::bluetooth, "gnome-control-center", {"bluetooth"}},
        {"Unity", SettingsPage::pointerSize, "gnome-control-center", {"universal-access"}},
        {"KDE", SettingsPage::bluetooth, "systemsettings", {"kcm_bluetooth"}},
        {"KDE", SettingsPage::pointerSize, "systemsettings", {"kcm_cursortheme"}},
        {"XFCE", SettingsPage::bluetooth, "blueman-manager", {}},
        {"XFCE", SettingsPage::pointerSize, "xfce4-mouse-settings", {}},
        {"", SettingsPage::bluetooth, "blueman-manager", {}},
    };
    return kTools;
}

// xdg-open runs a browser it starts itself until that ends: only an answer within this
// long says whether one opened.
constexpr qint64 kRefusalWindowMs = 10'000;

// Waits for |pid| without blocking: |failed| runs when it exits non-zero soon after it
// started. The child is always reaped.
void watchOpener(pid_t pid, std::function<void()> failed) {
    // glibc 2.36 declares pidfd_open without C linkage in C++: the call itself.
    const int pidfd = int(::syscall(SYS_pidfd_open, pid, 0));
    if (pidfd < 0) {
        // No pidfd (an old kernel): reaped, but not listened to.
        std::thread([pid] { ::waitpid(pid, nullptr, 0); }).detach();
        return;
    }
    auto* notifier = new QSocketNotifier(pidfd, QSocketNotifier::Read);
    QElapsedTimer started;
    started.start();
    QObject::connect(notifier, &QSocketNotifier::activated, notifier,
                     [notifier, pidfd, started, failed = std::move(failed)] {
                         siginfo_t info{};
                         const int waited = ::waitid(P_PIDFD, id_t(pidfd), &info, WEXITED);
                         notifier->setEnabled(false);
                         notifier->deleteLater();
                         ::close(pidfd);
                         const bool refused =
                             waited != 0 || info.si_code != CLD_EXITED || info.si_status != 0;
                         if (refused && started.elapsed() < kRefusalWindowMs && failed)
                             failed();
                     });
}

// Starts |program| |url| with nothing but the standard streams; absent when it could not.
std::optional<pid_t> spawnOpener(const std::filesystem::path& program, const std::string& url) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    std::string name = program.string();
    std::string address = url;
    char* argv[] = {name.data(), address.data(), nullptr};
    pid_t pid = 0;
    const int error = ::posix_spawn(&pid, name.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0)
        return std::nullopt;
    return pid;
}

// "ubuntu:GNOME" gives ubuntu and GNOME in that order. Empty pieces are dropped, since an empty
// name stands for any desktop in the table and would be tried too early.
std::vector<std::string> desktopsOf(const std::string& currentDesktop) {
    std::vector<std::string> desktops;
    std::stringstream list(currentDesktop);
    std::string d;
    while (std::getline(list, d, ':')) {
        if (!d.empty())
            desktops.push_back(d);
    }
    return desktops;
}

}  // namespace

std::optional<Command> settingsCommand(
    SettingsPage page, const std::string& currentDesktop,
    const std::function<std::optional<std::filesystem::path>(const std::string&)>& find) {
    std::vector<std::string> desktops = desktopsOf(currentDesktop);
    desktops.emplace_back("");
    for (const std::string& desktop : desktops) {
        for (const Tool& tool : tools()) {
            if (tool.page != page || desktop != tool.desktop)
                continue;
            // A tool that is not found does not end the search. For "ubuntu:GNOME" and bluetooth,
            // ubuntu matches no row, gnome-control-center is looked up next, then blueman-manager.
            // pointerSize has no any-desktop row, so there the result is absent.
            if (auto path = find(tool.program))
                return Command{path->string(), tool.arguments};
        }
    }
    return std::nullopt;
}

std::optional<std::filesystem::path> findProgram(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::stringstream dirs(path && *path ? path : "/usr/local/bin:/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        // Empty and relative entries would depend on the current directory; skipping them keeps
        // the result absolute.
        if (dir.empty() || dir[0] != '/')
            continue;
        const std::filesystem::path candidate = std::filesystem::path(dir) / name;
        std::error_code ec;
        // Directories can pass the X_OK test too, so the file type is checked first. The error
        // code overload returns false for a missing file instead of throwing.
        if (std::filesystem::is_regular_file(candidate, ec) &&
            ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

std::optional<Command> desktopSettingsCommand(SettingsPage page) {
    const char* desktop = std::getenv("XDG_CURRENT_DESKTOP");
    return settingsCommand(page, desktop ? desktop : "", findProgram);
}

bool startDetached(const Command& command) {
    QStringList arguments;
    for (const auto& a : command.arguments) arguments << QString::fromStdString(a);
    return QProcess::startDetached(QString::fromStdString(command.program), arguments);
}

void openDesktopSettings(SettingsPage page) {
    if (auto command = desktopSettingsCommand(page))
        startDetached(*command);
}

void openInBrowser(const std::string& url, std::function<void()> failed) {
    // Answers on a later turn, as the opener's would.
    auto fail = [&failed] {
        if (failed)
            QTimer::singleShot(0, [failed] { failed(); });
    };
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    if (!u.isValid() || u.scheme().isEmpty())
        return fail();
    // The toolkit starts xdg-open detached and cannot tell whether a browser came; ours
    // is watched. Without xdg-open the toolkit's own fallbacks ($BROWSER…) are tried.
    if (auto opener = findProgram("xdg-open")) {
        if (auto pid = spawnOpener(*opener, u.toString(QUrl::FullyEncoded).toStdString())) {
            watchOpener(*pid, std::move(failed));
            return;
        }
        return fail();
    }
    if (!QDesktopServices::openUrl(u))
        fail();
}

}  // namespace nivlet
