/*
 * Cuts the PKCS#7 bytes out of a program's certificate table and joins the signer named in them
 * with the system's verdict on the file. read_signature drives it: read_signed_data extracts the
 * first entry, signer_name reads it, and the TrustCalls object, if given, judges the file by its
 * path, not by those bytes. An unreadable entry does not stop the trust call, since only both
 * answers together can rule a signature out.
 */
#include "catalogue/installer/authenticode.h"

namespace kitbay {
namespace {

constexpr std::uint32_t win_certificate_header = 8;  // dwLength, wRevision, wCertificateType
constexpr std::uint16_t win_cert_revision_2 = 0x0200;
constexpr std::uint16_t win_cert_type_pkcs_signed_data = 0x0002;

std::uint32_t little_endian(const unsigned char* bytes, std::size_t count) {
    std::uint32_t value = 0;
    // Least significant byte first: 00 02 gives 0x0200. A count above 4 would shift past the 32
    // bits, which is undefined.
    for (std::size_t i = 0; i < count; ++i) value |= std::uint32_t{bytes[i]} << (8 * i);
    return value;
}

// Reads exactly `size` bytes at `offset`, or fails.
bool read_exactly(const ReadAt& read_at, std::uint64_t offset, char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const std::size_t got = read_at(offset + done, data + done, size - done);
        // A short read is continued where it stopped; zero bytes must end the loop, or it would
        // never finish.
        if (got == 0) return false;
        done += got;
    }
    return true;
}

}  // namespace

const char* trust_text(SignatureTrust trust) {
    switch (trust) {
        case SignatureTrust::trusted:
            return "trusted";
        case SignatureTrust::untrusted:
            return "untrusted";
        case SignatureTrust::not_checked:
            break;
    }
    return "not_checked";
}

std::optional<SignatureTrust> trust_from_text(const std::string& text) {
    // Goes through trust_text so both directions share one spelling; an enumerator missing from
    // this list would not be read back.
    for (SignatureTrust each : {SignatureTrust::not_checked, SignatureTrust::trusted, SignatureTrust::untrusted})
        if (text == trust_text(each)) return each;
    return std::nullopt;
}

std::optional<std::string> read_signed_data(const ReadAt& read_at,
                                            const std::pair<std::uint64_t, std::uint32_t>& table) {
    const auto [offset, size] = table;
    if (size < win_certificate_header) return std::nullopt;
    unsigned char header[win_certificate_header];
    if (!read_exactly(read_at, offset, reinterpret_cast<char*>(header), sizeof header)) return std::nullopt;
    const std::uint32_t length = little_endian(header, 4);
    if (little_endian(header + 4, 2) != win_cert_revision_2 ||
        little_endian(header + 6, 2) != win_cert_type_pkcs_signed_data)
        return std::nullopt;
    // dwLength counts the header; the entry must lie inside the table.
    if (length <= win_certificate_header || length > size ||
        length - win_certificate_header > SignatureLimits::certificate_bytes)
        return std::nullopt;
    // The checks above keep this subtraction from wrapping and bound the allocation: a dwLength of
    // 1208 leaves 1200 bytes.
    std::string der(length - win_certificate_header, '\0');
    if (!read_exactly(read_at, offset + win_certificate_header, der.data(), der.size())) return std::nullopt;
    return der;
}

std::optional<SignatureFacts> read_signature(const std::string& utf8_path, const ReadAt& read_at,
                                             const std::pair<std::uint64_t, std::uint32_t>& table, TrustCalls* trust) {
    const std::optional<std::string> der = read_signed_data(read_at, table);
    const std::optional<std::string> signer = der ? signer_name(*der) : std::nullopt;
    SignatureFacts facts;
    // From here an unreadable entry and a signer without a name look alike, so the junk test below
    // asks `signer`, not this text.
    facts.signer = signer.value_or("");
    if (!trust) return facts;
    const std::int32_t answer = trust->verify_file(utf8_path);
    if (answer == 0) {
        facts.trust = SignatureTrust::trusted;
    } else if (answer == trust_e_nosignature && !signer) {
        // Windows sees no signature and the table holds nothing readable: junk, not a signature.
        return std::nullopt;
    } else {
        // An untrusted root, a file changed after signing, an expired or revoked certificate...
        facts.trust = SignatureTrust::untrusted;
    }
    return facts;
}

}  // namespace kitbay
