/*
 * Reads fixture files from a folder fixed at compile time by KITBAY_PE_FIXTURES; pe_fixture() is
 * for builds that define it.
 */
#include "support/pe_fixtures.h"

#include "server/system/utf8_path.h"
#include "support/temp_dir.h"

namespace kitbay::test {

const char* pe_fixture_dir() {
#ifdef KITBAY_PE_FIXTURES
    return KITBAY_PE_FIXTURES;
#else
    return nullptr;
#endif
}

std::string pe_fixture(const std::string& name) {
    return read_file(path_from_utf8(pe_fixture_dir()) / path_from_utf8(name));
}

}  // namespace kitbay::test
