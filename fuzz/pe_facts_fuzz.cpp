// fuzz-sources: catalogue/installer/pe_facts.cpp server/text/utf16_text.cpp server/text/unicode_text.cpp server/text/ascii_text.cpp
// The PE reader against arbitrary bytes read as a whole file: it must never
// read outside the file or past its budget, and what it gives must be well
// formed: texts in UTF-8, an icon a one-image .ico of the file's own bytes
// within the image limit, a certificate table inside the file.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "catalogue/installer/pe_facts.h"
#include "server/text/unicode_text.h"

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

std::uint32_t u32_at(std::string_view bytes, std::size_t at) {
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4; ++i) value |= std::uint32_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
    return value;
}

void check_utf8(const std::string& text) { require(kitbay::is_well_formed_utf8(text), "a version text is not UTF-8"); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view file(reinterpret_cast<const char*>(data), size);
    std::uint64_t bytes_read = 0;
    const auto facts = kitbay::read_pe_facts(size, [&](std::uint64_t offset, char* out, std::size_t n) -> std::size_t {
        require(offset <= file.size() && n <= file.size() - offset, "a read outside the file");
        bytes_read += n;
        std::memcpy(out, file.data() + offset, n);
        return n;
    });
    require(bytes_read <= kitbay::PeLimits::total_bytes_read, "more read than the budget");
    if (!facts) return 0;
    if (facts->version) {
        const kitbay::VersionStrings& v = *facts->version;
        for (const std::string* text :
             {&v.product_name, &v.company_name, &v.file_description, &v.file_version, &v.product_version}) {
            check_utf8(*text);
        }
    }
    if (facts->icon) {
        const std::string& ico = *facts->icon;
        require(ico.size() >= 22 && ico.compare(0, 6, std::string("\0\0\1\0\1\0", 6)) == 0, "an icon without its header");
        require(u32_at(ico, 14) == ico.size() - 22 && u32_at(ico, 18) == 22, "an icon whose entry lies");
        require(ico.size() - 22 <= kitbay::PeLimits::icon_image_bytes, "an icon past its limit");
        require(file.find(std::string_view(ico).substr(22)) != std::string_view::npos, "an icon not from the file");
    }
    if (facts->certificate_table) {
        const auto [offset, length] = *facts->certificate_table;
        require(offset <= size && length <= size - offset, "a certificate table outside the file");
    }
    return 0;
}
