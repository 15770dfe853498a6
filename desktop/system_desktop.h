#pragma once
// The desktop calls of the system the program runs on: the real Windows calls
// (system_desktop_win32.cpp), or on POSIX a stand-in whose file system and
// process list are real and whose Windows-only calls fail as Windows would
// when the facility is missing (system_desktop_posix.cpp).
#include <memory>

#include "desktop/desktop_calls.h"

namespace kitbay {

std::unique_ptr<DesktopCalls> make_system_desktop();

}  // namespace kitbay
