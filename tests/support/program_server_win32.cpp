#include <stdexcept>

#include "support/test_server.h"

namespace kitbay::test {

// The Windows test program runs in-process only; programs are driven from the Linux side.
std::unique_ptr<TestServer> start_program_server(const std::string&, const ServerOptions&) {
    throw std::runtime_error("program tests are driven from the Linux build");
}

// kitbay.exe as Windows names it: Wine shows the Linux root as drive Z:.
std::string installer_reader_program() { return KITBAY_WINDOWS_PROGRAM; }

}  // namespace kitbay::test
