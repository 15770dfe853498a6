#pragma once
// The program's start: page check, banner, browser, service.
#include <istream>
#include <string>

#include "server/files/app_paths.h"

namespace kitbay {

// Runs the program with the given paths and port until it ends; returns the
// exit status. Reads the Enter key press from `in`.
int run_program(const AppPaths& paths, unsigned short port, std::istream& in);

}  // namespace kitbay
