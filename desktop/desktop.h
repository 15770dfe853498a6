#pragma once
// What the desktop actions keep for the life of the process: the Windows
// calls they make, the system's in the program and a recording double in
// tests, the check that keeps the server's records out of their copies, and
// the thread the calls run on.
#include <memory>

#include "desktop/desktop_calls.h"
#include "desktop/desktop_thread.h"
#include "desktop/record_refusal.h"

namespace kitbay {

struct Desktop {
    std::unique_ptr<DesktopCalls> calls;
    RecordRefusal record_refusal;
    // Last, so that it ends, its running job finished, before what the jobs use.
    DesktopThread thread;
};

}  // namespace kitbay
