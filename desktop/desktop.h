#pragma once
// What the desktop actions keep for the life of the process: the Windows
// calls they make, the system's in the program and a recording double in tests.
#include <memory>

#include "desktop/desktop_calls.h"

namespace kitbay {

struct Desktop {
    std::unique_ptr<DesktopCalls> calls;
};

}  // namespace kitbay
