/*
 * Move assignment closes the file held so far, then takes the other's handle and reader and leaves
 * it closed.
 */
#include "server/system/open_file.h"

namespace kitbay {

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
    if (this != &other) {
        close();
        handle_ = other.handle_;
        other.handle_ = invalid;
        async_reader_ = std::move(other.async_reader_);
    }
    return *this;
}

OpenFile::~OpenFile() { close(); }

}  // namespace kitbay
