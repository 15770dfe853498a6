#pragma once
// A file opened for reading, owned by one move-only object. On Windows it is
// opened so that a read in progress never blocks a delete or an atomic
// replace of the same file, nor, except for a download, a write to it; and
// for overlapped reads, so that a download reads it without a thread waiting.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace kitbay {

class OpenFile {
public:
    OpenFile() = default;
    OpenFile(OpenFile&& other) noexcept : handle_(other.handle_), async_reader_(std::move(other.async_reader_)) {
        other.handle_ = invalid;
    }
    OpenFile& operator=(OpenFile&& other) noexcept;
    OpenFile(const OpenFile&) = delete;
    OpenFile& operator=(const OpenFile&) = delete;
    ~OpenFile();

    // The regular file at a UTF-8 path, or nothing when there is none or it
    // cannot be opened (a folder is no file).
    static std::optional<OpenFile> open_regular(const std::string& utf8_path);
    // The same for a file to be sent whole: on Windows nobody may write it
    // while it is open, so an installer overwritten in Explorer during a
    // download is refused as in use instead of sent with old and new bytes
    // mixed under the old length and digest. Reading, renaming and deleting
    // it stay possible.
    static std::optional<OpenFile> open_for_download(const std::string& utf8_path);

    bool is_open() const { return handle_ != invalid; }
    std::uint64_t size() const;
    // Last modification, in nanoseconds since the Unix epoch.
    std::int64_t modified_ns() const;
    // Reads up to size bytes at offset; 0 at the end of the file. Throws on failure.
    std::size_t read_at(std::uint64_t offset, char* data, std::size_t size) const;
    // The descriptor (POSIX) or HANDLE (Windows), for the kernel's file-to-socket copy.
    std::intptr_t native() const { return handle_; }
    // Kept for the file's asynchronous reader, made at its first send: on
    // Windows a file joins a completion port once, however many send it.
    std::shared_ptr<void>& async_reader() const { return async_reader_; }

private:
    static constexpr std::intptr_t invalid = -1;
    static std::optional<OpenFile> open_shared(const std::string& utf8_path, bool others_may_write);
    explicit OpenFile(std::intptr_t handle) : handle_(handle) {}
    void close();
    std::intptr_t handle_ = invalid;
    mutable std::shared_ptr<void> async_reader_;
};

}  // namespace kitbay
