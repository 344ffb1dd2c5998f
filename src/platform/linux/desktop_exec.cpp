#include "platform/linux/desktop_exec.h"

namespace nivlet {

namespace {

constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

std::string quotedForm(std::string_view arg) {
    std::string out = "\"";
    for (char c : arg) {
        switch (c) {
            case '"':
            case '`':
            case '$':
                out += "\\\\";
                out += c;
                break;
            case '\\':
                out += "\\\\\\\\";
                break;
            case '%':
                out += "%%";
                break;
            default:
                out += c;
        }
    }
    return out + "\"";
}

}  // namespace

std::string quotedExecArgument(std::string_view arg) {
    return quotedForm(arg);
}

std::string execArgument(std::string_view arg) {
    if (arg.empty() || arg.find_first_of(kReserved) != std::string_view::npos)
        return quotedForm(arg);
    std::string out;
    for (char c : arg) {
        out += c;
        if (c == '%')
            out += '%';
    }
    return out;
}

std::string execCommand(const std::filesystem::path& program, ExecQuoting quoting) {
    const std::string& path = program.native();
    if (path.find('%') != std::string::npos)
        return "/usr/bin/env " + quotedForm(path);
    return quoting == ExecQuoting::always ? quotedForm(path) : execArgument(path);
}

bool usableInExec(const std::filesystem::path& program) {
    const std::string& path = program.native();
    if (path.empty() || program.is_relative())
        return false;
    for (char c : path) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            return false;
    }
    return true;
}

}  // namespace nivlet
