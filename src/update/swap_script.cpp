#include "update/swap_script.h"

namespace nivlet {

namespace {

// Renames only: the staged copy sits beside the bundle, on its file system, so each move
// is whole or not at all and mv never falls back to a copy that can stop half-way. The
// new copy goes in only when its program is executable; on any failure the old copy is
// put back. The staging folder goes only after a swap that worked. Whatever then stands
// at the bundle path is started in a session of its own (so it outlives this script and
// the old process group), with its arguments.
constexpr std::string_view kScript =
    "while kill -0 \"$1\" 2>/dev/null; do sleep 0.2; done\n"
    "old=\"$3.updating\"\n"
    "rm -rf \"$old\"\n"
    "if [ -x \"$2/bin/nivlet\" ] && [ -f \"$2/bin/nivlet\" ] &&\n"
    "   [ \"$(stat -c %d -- \"$2\")\" = \"$(stat -c %d -- \"$(dirname -- \"$3\")\")\" ]; then\n"
    "  if mv -T \"$3\" \"$old\"; then\n"
    "    if mv -T \"$2\" \"$3\"; then rm -rf \"$old\" \"$4\"; else mv -T \"$old\" \"$3\"; fi\n"
    "  fi\n"
    "fi\n"
    "(b=\"$3\"; shift 4; exec setsid \"$b/bin/nivlet\" \"$@\") &";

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
