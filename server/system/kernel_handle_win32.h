#pragma once
// A Win32 handle that CloseHandle closes. Null (OpenProcess's failure) and
// INVALID_HANDLE_VALUE (CreateFile's) both mean none.
#include <windows.h>

#include "server/system/owned_handle.h"

namespace kitbay {

struct CloseKernelHandle {
    static bool is_open(HANDLE handle) { return handle != INVALID_HANDLE_VALUE; }
    bool operator()(HANDLE handle) const { return ::CloseHandle(handle) != FALSE; }
};

using KernelHandle = OwnedHandle<HANDLE, CloseKernelHandle>;

}  // namespace kitbay
