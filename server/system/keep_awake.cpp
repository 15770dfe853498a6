/*
 * Each hold is a shared pointer whose deleter lowers a count; the switch is called only as that
 * count leaves or reaches zero.
 */
#include "server/system/keep_awake.h"

namespace kitbay {

KeepAwake::KeepAwake(AwakeSwitch awake_switch) : switch_(std::move(awake_switch)) {}

KeepAwake::Hold KeepAwake::hold() {
    if (running_++ == 0 && switch_) switch_(true);
    return Hold(this, [](void* owner) { static_cast<KeepAwake*>(owner)->release(); });
}

void KeepAwake::release() {
    if (--running_ == 0 && switch_) switch_(false);
}

}  // namespace kitbay
