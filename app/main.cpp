#include <iostream>

#include "app/startup.h"
#include "server/system/lan_address.h"
#include "server/system/platform.h"

int main() {
    kitbay::platform::prepare_process();
    kitbay::platform::prepare_console();
    kitbay::platform::ignore_broken_pipe_signal();
    return kitbay::run_program(kitbay::installed_app_paths(), kitbay::PORT, std::cin);
}
