/*
 * Picks the computer's name from two sources, both passed through the same filter, usableName().
 * The pretty name comes from a single-pass parser that moves one index through the text and
 * remembers the last matching assignment. An unreadable file, a missing key and an unusable value
 * all look the same to computerName(), which then asks the system for the host name.
 */
#include "platform/linux/host_name.h"

#include <limits.h>
#include <unistd.h>

#include <algorithm>
#include <iterator>

#include "link/ble_service.h"
#include "platform/linux/small_file.h"

namespace nivlet {

namespace {

// machine-info is a few lines; anything much larger is not one.
constexpr std::size_t kMaxFileSize = 64 * 1024;

// A newline is not a blank here: skipping blanks after '=' must stop at the line end, or an empty
// assignment would take the next line as its value.
bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}
bool isKeyChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

std::optional<std::string> usableName(std::string name) {
    if (name.empty() || validUtf8(name) != name)
        return std::nullopt;
    const bool control = std::any_of(name.begin(), name.end(), [](char c) {
        // Where char is signed, the bytes of multi-byte UTF-8 characters are negative; without the
        // cast they would count as below 0x20 and be refused.
        const auto u = static_cast<unsigned char>(c);
        return u < 0x20 || u == 0x7F;
    });
    if (control)
        return std::nullopt;
    return name;
}

}  // namespace

std::optional<std::string> prettyHostName(std::string_view text) {
    std::optional<std::string> found;
    const std::size_t n = text.size();
    std::size_t i = 0;
    auto skipLine = [&] {
        while (i < n && text[i] != '\n') ++i;
    };
    while (i < n) {
        while (i < n && (isBlank(text[i]) || text[i] == '\n')) ++i;
        if (i >= n)
            break;
        if (text[i] == '#' || text[i] == ';') {
            skipLine();
            continue;
        }
        const std::size_t keyStart = i;
        while (i < n && isKeyChar(text[i])) ++i;
        const std::string_view key = text.substr(keyStart, i - keyStart);
        while (i < n && isBlank(text[i])) ++i;
        // Also drops lines such as export A=b: the key reads as export and the next character is
        // not '='.
        if (key.empty() || i >= n || text[i] != '=') {
            skipLine();
            continue;
        }
        ++i;
        while (i < n && isBlank(text[i])) ++i;

        // The value runs to the first newline outside quotes. Quoting and escapes as a
        // shell reads them; nothing is expanded.
        std::string value;
        // For ab followed by two blanks, value grows to 4 characters while keep stays at 2. Quoted
        // or escaped blanks move keep forward and so survive.
        std::size_t keep = 0;  // trailing unquoted blanks are dropped
        bool complete = true;
        while (i < n && text[i] != '\n') {
            const char c = text[i];
            if (c == '\'') {
                const std::size_t close = text.find('\'', i + 1);
                if (close == std::string_view::npos) {
                    complete = false;
                    break;
                }
                value.append(text.substr(i + 1, close - i - 1));
                i = close + 1;
                keep = value.size();
            } else if (c == '"') {
                ++i;
                while (i < n && text[i] != '"') {
                    if (text[i] == '\\' && i + 1 < n) {
                        const char e = text[i + 1];
                        // A backslash before a newline joins the lines, so neither character is
                        // kept.
                        if (e == '\n') {
                            i += 2;
                            continue;
                        }
                        if (e == '"' || e == '\\' || e == '`' || e == '$') {
                            value += e;
                            i += 2;
                            continue;
                        }
                    }
                    value += text[i++];
                }
                if (i >= n) {
                    complete = false;
                    break;
                }
                ++i;
                keep = value.size();
            } else if (c == '\\') {
                if (i + 1 < n && text[i + 1] != '\n') {
                    value += text[i + 1];
                    keep = value.size();
                }
                // A backslash as the last character puts i at n + 1, so the loops must test i < n
                // and not i != n.
                i += 2;
            } else {
                value += c;
                ++i;
                if (!isBlank(c))
                    keep = value.size();
            }
        }
        // An unterminated quote spoils the rest of the file: trust nothing after it.
        if (!complete)
            break;
        value.resize(keep);
        // The last assignment wins, even an empty one, which then makes the result absent.
        if (key == "PRETTY_HOSTNAME")
            found = std::move(value);
    }
    if (!found)
        return std::nullopt;
    return usableName(std::move(*found));
}

std::optional<std::string> computerName(const std::filesystem::path& machineInfo) {
    if (const auto text = readSmallFile(machineInfo, kMaxFileSize, Links::follow)) {
        if (auto pretty = prettyHostName(*text))
            return pretty;
    }
    char host[HOST_NAME_MAX + 1] = {};
    // The last byte of the zeroed array is never offered, so the string is terminated even when
    // the name was cut.
    if (::gethostname(host, sizeof host - 1) == 0)
        return usableName(std::string(host));
    return std::nullopt;
}

}  // namespace nivlet
