// fuzz-sources: catalogue/installer/authenticode.cpp catalogue/installer/authenticode_posix.cpp server/text/unicode_text.cpp
// fuzz-libs: -lcrypto
// The signature reader against arbitrary bytes read as a certificate table,
// and the PKCS#7 parse against the same bytes as signed data: it must never
// read outside the table, and a signer it names is well-formed UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "catalogue/installer/authenticode.h"
#include "server/text/unicode_text.h"

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void check_name(const std::optional<std::string>& name) {
    if (name) require(kitbay::is_well_formed_utf8(*name), "a signer that is not UTF-8");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 4 * kitbay::SignatureLimits::certificate_bytes) return 0;
    const std::string_view table(reinterpret_cast<const char*>(data), size);
    const kitbay::ReadAt read_at = [&](std::uint64_t offset, char* out, std::size_t n) -> std::size_t {
        require(offset <= table.size() && n <= table.size() - offset, "a read outside the table");
        std::memcpy(out, table.data() + offset, n);
        return n;
    };
    const std::pair<std::uint64_t, std::uint32_t> where{0, static_cast<std::uint32_t>(size)};
    if (const auto der = kitbay::read_signed_data(read_at, where)) {
        require(der->size() + 8 <= size, "signed data larger than its table");
        require(table.substr(8, der->size()) == *der, "signed data not from the table");
    }
    if (const auto signature = kitbay::read_signature("fuzz.exe", read_at, where, nullptr)) {
        require(signature->trust == kitbay::SignatureTrust::not_checked, "trust judged without a trust call");
        check_name(signature->signer);
    }
    check_name(kitbay::signer_name(std::string(table)));
    return 0;
}
