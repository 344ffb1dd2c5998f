/*
 * Finds and starts programs outside this one: the desktop's settings tool for a page, and a
 * handler for a web address. openDesktopSettings() goes through settingsCommand(), which matches
 * the session's desktop names against a table and looks up each candidate until one is found, and
 * then starts it. The lookup is passed in as a function, so the choice itself reads neither the
 * environment nor the disk.
 */
#include "ui/windows/desktop_tools.h"

#include <unistd.h>

#include <QDesktopServices>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <cstdlib>
#include <sstream>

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

void openInBrowser(const std::string& url) {
    const QUrl u(QString::fromStdString(url), QUrl::StrictMode);
    // A bare word such as "guide" parses as a relative URL with no scheme and is refused here.
    if (u.isValid() && !u.scheme().isEmpty())
        QDesktopServices::openUrl(u);
}

}  // namespace nivlet
