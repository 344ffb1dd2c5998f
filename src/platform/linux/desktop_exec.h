#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace nivlet {

// A program's path as the Exec line of a desktop entry names it, by the Desktop Entry
// rules: quoted when it holds a reserved character (space, ', ", \, `, $, |, &, ;, <, >,
// ~, *, ?, #, ( or )). Inside the quotes ", `, $ and \ take a backslash, and the value
// is then unescaped as a string (\\ reads as \), so each of those backslashes is written
// twice. % starts a field code, so it is doubled.
std::string execArgument(std::string_view arg);
// The same, quoted whatever it holds.
std::string quotedExecArgument(std::string_view arg);

enum class ExecQuoting { whenNeeded, always };

// The Exec value that starts |program| with no arguments. GLib (2.74) and systemd's
// autostart generator (252) check that the first word names a file before they expand
// %%, so a path holding % goes second, after /usr/bin/env, where both read %% as %.
// (KWin 5.27 compares the first word as written: it never matches a path holding %, ",
// `, $ or \, however it is spelt.)
std::string execCommand(const std::filesystem::path& program,
                        ExecQuoting quoting = ExecQuoting::whenNeeded);

// Whether |program| can stand in an Exec line: an absolute path without control
// characters (a line break would end the entry's line).
bool usableInExec(const std::filesystem::path& program);

}  // namespace nivlet
