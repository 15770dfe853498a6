#pragma once
// The Windows program files that the Linux build makes with the mingw tools
// (tests/fixtures/pe, tests/fixtures/make_signed.sh); the Windows build reads
// the same files through Wine's Z: drive.
#include <string>

namespace kitbay::test {

// Their folder (UTF-8); null in a build that has none.
const char* pe_fixture_dir();

// The bytes of one of them.
std::string pe_fixture(const std::string& name);

}  // namespace kitbay::test
