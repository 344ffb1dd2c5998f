/*
 * Finds the partner of either program from the other's absolute path. The same folder is tried
 * first and the installed layout second, so a build tree uses its own partner even where another
 * is installed.
 */
#include "platform/linux/program_layout.h"

#include <sys/stat.h>
#include <unistd.h>

namespace nivlet {

namespace fs = std::filesystem;

namespace {

std::optional<fs::path> executableFile(const fs::path& p) {
    struct stat st {};
    if (::stat(p.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || ::access(p.c_str(), X_OK) != 0)
        return std::nullopt;
    return p;
}

}  // namespace

std::optional<fs::path> headlessProgramFor(const fs::path& launcher) {
    if (!launcher.is_absolute() || launcher.filename() != kLauncherProgram)
        return std::nullopt;
    // Normalised as text only; links in the path are not resolved.
    const fs::path dir = launcher.lexically_normal().parent_path();
    if (auto beside = executableFile(dir / kHeadlessProgram))
        return beside;
    if (dir.filename() != "bin")
        return std::nullopt;
    return executableFile(dir.parent_path() / "libexec" / "nivlet" / kHeadlessProgram);
}

std::optional<fs::path> launcherFor(const fs::path& headless) {
    if (!headless.is_absolute() || headless.filename() != kHeadlessProgram)
        return std::nullopt;
    const fs::path dir = headless.lexically_normal().parent_path();
    if (auto beside = executableFile(dir / kLauncherProgram))
        return beside;
    // /usr/libexec/nivlet/nivlet-headless passes both name checks, and going up twice from its
    // folder gives /usr, hence /usr/bin/nivlet.
    if (dir.filename() != "nivlet" || dir.parent_path().filename() != "libexec")
        return std::nullopt;
    return executableFile(dir.parent_path().parent_path() / "bin" / kLauncherProgram);
}

}  // namespace nivlet
