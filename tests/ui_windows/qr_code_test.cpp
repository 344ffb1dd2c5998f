#include "ui/windows/qr_code.h"

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace nivlet {
namespace {

// The code as a plain grey map, |scale| pixels a module, inside a four-module quiet zone.
std::string writePgm(const QrModules& code, int scale) {
    std::string path = (std::filesystem::temp_directory_path() / "nivlet-qr-XXXXXX").string();
    const int fd = ::mkstemp(path.data());
    ::close(fd);
    const int side = (code.size + 8) * scale;
    std::ofstream out(path, std::ios::binary);
    out << "P5\n" << side << " " << side << "\n255\n";
    for (int y = 0; y < side; ++y) {
        for (int x = 0; x < side; ++x) {
            const int mx = x / scale - 4;
            const int my = y / scale - 4;
            const bool dark =
                mx >= 0 && my >= 0 && mx < code.size && my < code.size && code.isDark(mx, my);
            out.put(dark ? '\0' : '\xff');
        }
    }
    return path;
}

// What zbarimg reads from |path| (raw bytes, no newline), or absent when it finds nothing.
std::optional<std::string> decode(const std::string& path) {
    const std::string command = "zbarimg -q --raw -Sbinary '" + path + "' 2>/dev/null";
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe)
        return std::nullopt;
    std::string text;
    char buffer[256];
    std::size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, n);
    const int status = ::pclose(pipe);
    if (status != 0)
        return std::nullopt;
    return text;
}

TEST(QrCode, DecodesBackToTheTextAtLevelM) {
    if (std::system("command -v zbarimg >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";
    const struct {
        const char* name;
        std::string text;
        int size;  // modules: version 1 is 21, each version adds 4
    } kCases[] = {
        {"download page", "https://nivlet.app/#download", 29},
        {"one byte", "x", 21},
        {"non-ASCII bytes as they are", "https://nivlet.app/ü#download", 29},
        {"a long address", "https://nivlet.app/" + std::string(300, 'a'), 69},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto code = qrCode(c.text);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(code->size, c.size);
        EXPECT_EQ(code->dark.size(), static_cast<std::size_t>(c.size * c.size));
        // The top-left finder pattern: a dark ring around a light ring around a dark core.
        EXPECT_TRUE(code->isDark(0, 0));
        EXPECT_FALSE(code->isDark(1, 1));
        EXPECT_TRUE(code->isDark(3, 3));
        const std::string pgm = writePgm(*code, 3);
        EXPECT_EQ(decode(pgm), c.text);
        std::filesystem::remove(pgm);
    }
}

TEST(QrCode, NothingToEncodeGivesNoCode) {
    EXPECT_EQ(qrCode(""), std::nullopt);
    // Beyond version 40 at level M (2331 bytes).
    EXPECT_EQ(qrCode(std::string(3000, 'a')), std::nullopt);
}

}  // namespace
}  // namespace nivlet
