/*
 * Supplies the shell script that exchanges the bundle folder, the argument list that runs it, and
 * a path check. The script waits for the given pid to go, parks the old bundle beside its place
 * and puts it back if the staged copy can't be moved in. The shift runs in a subshell, so $4 on
 * the last line is still the staging folder.
 */
#include "update/swap_script.h"

namespace nivlet {

namespace {

// The old copy's steps; only the start line is Linux's: the new bin/nivlet in a session of
// its own (so it outlives this script and the old process group), with its arguments.
constexpr std::string_view kScript =
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done\n"
    "old=\"$3.updating\"\n"
    "rm -rf \"$old\"\n"
    "if mv \"$3\" \"$old\"; then\n"
    "  if mv \"$2\" \"$3\"; then rm -rf \"$old\"; else mv \"$old\" \"$3\"; fi\n"
    "fi\n"
    "xattr -dr com.apple.quarantine \"$3\" 2>/dev/null\n"
    "(b=\"$3\"; shift 4; exec setsid \"$b/bin/nivlet\" \"$@\") &\n"
    "rm -rf \"$4\"";

}  // namespace

std::string_view swapScript() {
    return kScript;
}

std::vector<std::string> swapArguments(long pid, const std::filesystem::path& staged,
                                       const std::filesystem::path& bundle,
                                       const std::filesystem::path& staging,
                                       const std::vector<std::string>& appArguments) {
    // With sh -c the word after the script becomes $0, so the pid lands in $1 and the app
    // arguments start at $5, which shift 4 turns into $@.
    std::vector<std::string> args{"-c",
                                  std::string(kScript),
                                  "nivlet-update",
                                  std::to_string(pid),
                                  staged.string(),
                                  bundle.string(),
                                  staging.string()};
    args.insert(args.end(), appArguments.begin(), appArguments.end());
    return args;
}

bool isSafeSwapPath(const std::filesystem::path& path) {
    const std::string text = path.string();
    if (text.size() < 2 || text.front() != '/' || text.back() == '/')
        return false;
    for (const char c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    for (const auto& part : path.relative_path()) {
        const auto p = part.string();
        if (p.empty() || p == "." || p == "..")
            return false;
    }
    // Iterating a path merges repeated slashes, so /a//b gets through the loop and is caught here.
    return text.find("//") == std::string::npos;
}

}  // namespace nivlet
