#pragma once
// The fixed port the real program listens on (PORT, 5823). The tests that
// start the program hold CTest's lock port_5823, so they never overlap; what
// else holds the port makes them fail with a message that says so.
#include <string>

namespace kitbay::test {

// Why the program cannot be started on its port now: empty when the port is free.
std::string program_port_problem();

// Waits a bounded while until nothing accepts on the port any more (a stopped
// program under Wine leaves it to wineserver to close the socket).
void wait_until_program_port_free();

}  // namespace kitbay::test
