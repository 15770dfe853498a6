#include "support/sparse_file.h"

#include <windows.h>
#include <winioctl.h>

#include <stdexcept>
#include <string>

namespace kitbay::test {

// The C runtime's resize writes the zeros on Windows; a sparse file's new end
// leaves them unwritten.
void append_hole(const std::filesystem::path& file, std::uint64_t bytes) {
    HANDLE handle = ::CreateFileW(file.wstring().c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + file.string());
    DWORD returned = 0;
    // Not every file system keeps holes; the file is lengthened all the same.
    ::DeviceIoControl(handle, FSCTL_SET_SPARSE, nullptr, 0, nullptr, 0, &returned, nullptr);
    LARGE_INTEGER size{};
    bool done = ::GetFileSizeEx(handle, &size);
    LARGE_INTEGER end{};
    end.QuadPart = size.QuadPart + static_cast<LONGLONG>(bytes);
    done = done && ::SetFilePointerEx(handle, end, nullptr, FILE_BEGIN) && ::SetEndOfFile(handle);
    const DWORD error = ::GetLastError();
    ::CloseHandle(handle);
    if (!done) throw std::runtime_error("cannot lengthen " + file.string() + ": " + std::to_string(error));
}

}  // namespace kitbay::test
