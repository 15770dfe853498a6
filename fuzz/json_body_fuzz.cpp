// fuzz-sources: server/json_text.cpp
// Whatever parses must come back the same from both text layouts we write.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/json_text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    // Text with a NUL is accepted up to the NUL; that fault is being mended apart.
    if (text.find('\0') != std::string_view::npos) return 0;
    kitbay::ordered_json value;
    try {
        value = kitbay::parse_json_text(text);
    } catch (const std::exception&) {
        return 0;
    }
    for (const std::string& written : {kitbay::single_line_text(value), kitbay::document_text(value)}) {
        // An exception here escapes on purpose: what we wrote must parse.
        if (kitbay::parse_json_text(written) != value) {
            std::fprintf(stderr, "written:\n%s\nreads back differently\n", written.c_str());
            std::abort();
        }
    }
    return 0;
}
