#pragma once
// Asking about a drive without a medium must answer a failure, not put up the
// system's "insert a disk" box on the server's desktop. Windows builds only.
#include <windows.h>

namespace kitbay {

// Critical-error boxes are off for this thread while the object lives.
class QuietDriveErrors {
public:
    QuietDriveErrors() { ::SetThreadErrorMode(SEM_FAILCRITICALERRORS, &previous_); }
    ~QuietDriveErrors() { ::SetThreadErrorMode(previous_, nullptr); }
    QuietDriveErrors(const QuietDriveErrors&) = delete;
    QuietDriveErrors& operator=(const QuietDriveErrors&) = delete;

private:
    DWORD previous_ = 0;
};

}  // namespace kitbay
