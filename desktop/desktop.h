#pragma once
// What the desktop actions keep for the life of the process: the Windows
// calls they make, the system's in the program and a recording double in
// tests, and the check that keeps the server's records out of their copies.
#include <memory>

#include "desktop/desktop_calls.h"
#include "desktop/record_refusal.h"

namespace kitbay {

struct Desktop {
    std::unique_ptr<DesktopCalls> calls;
    RecordRefusal record_refusal;
};

}  // namespace kitbay
