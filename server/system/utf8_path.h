#pragma once
// Text is UTF-8 everywhere inside the program. A plain std::string-to-path
// conversion uses the ANSI code page on Windows and breaks Chinese names, so
// every path is made and read back through these two functions.
#include <filesystem>
#include <string>

namespace kitbay {

inline std::filesystem::path path_from_utf8(const std::string& text) {
    return std::filesystem::u8path(text);
}

inline std::string path_to_utf8(const std::filesystem::path& path) {
    return path.u8string();
}

}  // namespace kitbay
