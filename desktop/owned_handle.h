#pragma once
// One move-only owner for every kind of handle the desktop actions open:
// process snapshots and processes (CloseHandle), registry keys (RegCloseKey)
// and global memory until the clipboard takes it (GlobalFree). The handle is
// released exactly once, through the calls that made it, on every path.
#include <utility>

#include "desktop/desktop_calls.h"

namespace kitbay {

template <void (DesktopCalls::*Release)(Handle)>
class OwnedHandle {
public:
    OwnedHandle() = default;
    OwnedHandle(DesktopCalls& calls, Handle handle) : calls_(&calls), handle_(handle) {}
    ~OwnedHandle() { reset(); }

    OwnedHandle(OwnedHandle&& other) noexcept
        : calls_(other.calls_), handle_(std::exchange(other.handle_, Handle{0})) {}
    OwnedHandle& operator=(OwnedHandle&& other) noexcept {
        if (this != &other) {
            reset();
            calls_ = other.calls_;
            handle_ = std::exchange(other.handle_, Handle{0});
        }
        return *this;
    }
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;

    Handle get() const { return handle_; }
    explicit operator bool() const { return handle_ != 0 && handle_ != invalid_handle; }

    // Ownership passes elsewhere (the clipboard took the memory).
    Handle release() { return std::exchange(handle_, Handle{0}); }

    void reset() {
        if (*this) (calls_->*Release)(handle_);
        handle_ = 0;
    }

private:
    DesktopCalls* calls_ = nullptr;
    Handle handle_ = 0;
};

using OwnedKernelHandle = OwnedHandle<&DesktopCalls::close_handle>;
using OwnedRegistryKey = OwnedHandle<&DesktopCalls::close_key>;
using OwnedGlobalMemory = OwnedHandle<&DesktopCalls::global_free>;

}  // namespace kitbay
