#pragma once
// The program's start: LAN address, page check, banner, browser, service.
#include <istream>
#include <string>

#include "server/app_paths.h"

namespace kitbay {

constexpr unsigned short PORT = 5823;

// The address under which other machines of the LAN reach this one: the local
// address of the route toward a public address, else the host name's address,
// else "127.0.0.1". Worked out afresh on every call.
std::string get_local_ip();

// Runs the program with the given paths and port until it ends; returns the
// exit status. Reads the Enter key press from `in`.
int run_program(const AppPaths& paths, unsigned short port, std::istream& in);

}  // namespace kitbay
