#pragma once

#include <cstdint>
#include <cstring>
#include <string>

// Writes tar members by hand, headers and all, so a test can build archives that no
// well-behaved tool would: absolute paths, "..", devices, links out, wrong checksums.
namespace nivlet::tar_writer {

// One ustar header. |type| is the raw type flag ('0' file, '2' symlink, '3' device...).
inline std::string header(const std::string& name, char type, std::uint64_t size = 0,
                          const std::string& link = "", unsigned mode = 0644) {
    std::string b(512, '\0');
    auto put = [&](std::size_t at, const std::string& s) {
        std::memcpy(&b[at], s.data(), s.size());
    };
    auto octal = [&](std::size_t at, std::size_t len, std::uint64_t v) {
        std::string digits(len - 1, '0');
        for (std::size_t i = len - 1; i-- > 0; v >>= 3)
            digits[i] = static_cast<char>('0' + (v & 7));
        put(at, digits);
    };
    put(0, name.substr(0, 100));
    octal(100, 8, mode);
    octal(108, 8, 0);
    octal(116, 8, 0);
    octal(124, 12, size);
    octal(136, 12, 0);
    b[156] = type;
    put(157, link.substr(0, 100));
    put(257, std::string("ustar\0"
                         "00",
                         8));
    std::memset(&b[148], ' ', 8);
    unsigned sum = 0;
    for (const char c : b) sum += static_cast<unsigned char>(c);
    octal(148, 7, sum);
    return b;
}

// A whole file member: header, data, padding.
inline std::string file(const std::string& name, const std::string& data, unsigned mode = 0644) {
    return header(name, '0', data.size(), "", mode) + data +
           std::string((512 - data.size() % 512) % 512, '\0');
}

inline std::string dir(const std::string& name) {
    return header(name, '5', 0, "", 0755);
}

inline std::string end() {
    return std::string(1024, '\0');
}

}  // namespace nivlet::tar_writer
