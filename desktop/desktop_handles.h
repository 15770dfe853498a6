#pragma once
// The handles the desktop actions open, each released through the calls that
// made it: process snapshots and processes (CloseHandle), registry keys
// (RegCloseKey) and global memory until the clipboard takes it (GlobalFree).
#include "desktop/desktop_calls.h"
#include "server/system/owned_handle.h"

namespace kitbay {

template <void (DesktopCalls::*Release)(Handle)>
struct ReleaseThroughCalls {
    DesktopCalls* calls = nullptr;

    // A failed snapshot is invalid_handle; every other failure is 0.
    static bool is_open(Handle handle) { return handle != invalid_handle; }
    bool operator()(Handle handle) const {
        (calls->*Release)(handle);
        return true;
    }
};

template <void (DesktopCalls::*Release)(Handle)>
using DesktopHandle = OwnedHandle<Handle, ReleaseThroughCalls<Release>>;

using OwnedKernelHandle = DesktopHandle<&DesktopCalls::close_handle>;
using OwnedRegistryKey = DesktopHandle<&DesktopCalls::close_key>;
using OwnedGlobalMemory = DesktopHandle<&DesktopCalls::global_free>;

}  // namespace kitbay
