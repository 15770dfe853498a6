#include <iostream>

#include "app/startup.h"
#include "catalogue/installer/installer_reader.h"
#include "server/system/lan_address.h"
#include "server/system/platform.h"

int main(int argc, char** argv) {
    // Started by the server alone, to read installers where a crash costs one file.
    if (argc == 2 && argv[1] == kitbay::installer_reader_role) return kitbay::run_installer_reader();
    kitbay::platform::prepare_process();
    kitbay::platform::prepare_console();
    kitbay::platform::ignore_broken_pipe_signal();
    return kitbay::run_program(kitbay::installed_app_paths(), kitbay::PORT, std::cin);
}
