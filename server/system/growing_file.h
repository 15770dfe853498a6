#pragma once
// A file written at its end and made durable on request: what a resumable
// upload receives, so that the bytes the server says it holds survive a
// crash. Implemented in growing_file_posix.cpp and growing_file_win32.cpp.
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace kitbay {

class GrowingFile {
public:
    // Opens or creates the file and cuts it to `size` bytes, so that it holds
    // exactly what was made durable before; writes continue from there. Throws
    // with the system's text when it cannot.
    GrowingFile(const std::filesystem::path& path, std::uint64_t size);
    GrowingFile(const GrowingFile&) = delete;
    GrowingFile& operator=(const GrowingFile&) = delete;
    ~GrowingFile();

    // Appends; throws when the bytes cannot be stored (a full disk).
    void write(std::string_view bytes);
    // Returns once every byte written is on the disk (fsync, FlushFileBuffers).
    void sync();

private:
    std::intptr_t handle_ = -1;
    std::filesystem::path path_;
};

}  // namespace kitbay
