#pragma once
// One move-only owner for every kind of handle the program opens: Win32
// kernel handles, and the opaque numbers behind the desktop's calls that
// stand for process snapshots, registry keys and global memory. The handle
// is released exactly once, by the calls that made it, on every path.
//
// The Closer releases a handle and tells whether that worked:
// `bool operator()(HandleType)`. Its `static bool is_open(HandleType)` names
// the failure values a maker answers besides zero, which always means none
// (INVALID_HANDLE_VALUE, say). It may carry state, such as the calls that
// made the handle.
#include <utility>

namespace kitbay {

template <class HandleType, class Closer>
class OwnedHandle {
public:
    OwnedHandle() = default;
    explicit OwnedHandle(HandleType handle, Closer closer = Closer{}) : handle_(handle), closer_(std::move(closer)) {}
    ~OwnedHandle() { close(); }

    OwnedHandle(OwnedHandle&& other) noexcept : handle_(other.release()), closer_(std::move(other.closer_)) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            close();
            handle_ = other.release();
            closer_ = std::move(other.closer_);
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    HandleType get() const { return handle_; }
    bool is_open() const { return handle_ != HandleType{} && Closer::is_open(handle_); }
    explicit operator bool() const { return is_open(); }

    // Ownership passes elsewhere (the clipboard took the memory).
    HandleType release() { return std::exchange(handle_, HandleType{}); }

    // Releases the handle now; true when there was none or its release worked.
    bool close() {
        if (!is_open()) return true;
        return closer_(release());
    }

private:
    HandleType handle_{};
    Closer closer_{};
};

}  // namespace kitbay
