#pragma once

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace nivlet::test {

// The whole of the file at |path|; empty when it cannot be read.
inline std::string readText(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Writes |text| as the file at |path|, making its folders.
inline void writeText(const std::filesystem::path& path, const std::string& text) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

}  // namespace nivlet::test
