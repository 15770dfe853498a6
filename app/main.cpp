#include <iostream>

#include "server/lan_address.h"
#include "server/platform.h"
#include "app/startup.h"

int main() {
    kitbay::platform::prepare_process();
    kitbay::platform::prepare_console();
    kitbay::platform::ignore_broken_pipe_signal();
    return kitbay::run_program(kitbay::installed_app_paths(), kitbay::PORT, std::cin);
}
