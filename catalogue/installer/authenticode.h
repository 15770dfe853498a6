#pragma once
// Who signed a Windows program, and whether Windows trusts the signature.
// The signature's bytes (the first WIN_CERTIFICATE of the Authenticode
// certificate table) are found by the same bounded code in both builds; the
// PKCS#7 SignedData inside is read by the system's crypto (libcrypto on
// Linux, crypt32 on Windows). Trust is judged only on Windows, by
// WinVerifyTrust: Linux has no store of roots that Windows would accept.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "catalogue/installer/pe_facts.h"

namespace kitbay {

enum class SignatureTrust { not_checked, trusted, untrusted };

// "not_checked", "trusted", "untrusted": as answers and the facts document carry it.
const char* trust_text(SignatureTrust trust);
// The trust a text names; nothing for any other text.
std::optional<SignatureTrust> trust_from_text(const std::string& text);

struct SignatureFacts {
    // The signer certificate's subject common name (else its organisation), UTF-8; "" when unknown.
    std::string signer;
    SignatureTrust trust = SignatureTrust::not_checked;
};

struct SignatureLimits {
    // A signature with its chain of certificates takes some kilobytes; nested
    // signatures some more. Anything past this is not read.
    static constexpr std::uint32_t certificate_bytes = 1024 * 1024;
};

// The PKCS#7 SignedData (DER) of the first WIN_CERTIFICATE in the
// certificate table at (file offset, size): nothing when that entry is not
// one of revision 0x0200 and type WIN_CERT_TYPE_PKCS_SIGNED_DATA within the
// table and the limit. What `read_at` throws passes through.
std::optional<std::string> read_signed_data(const ReadAt& read_at,
                                            const std::pair<std::uint64_t, std::uint32_t>& table);

// The name of the signer of a DER PKCS#7 SignedData, found among the
// certificates it carries: the subject's common name, else its simple
// display name or organisation; "" when the certificate names none. Nothing
// when the bytes are no SignedData or its signer's certificate is missing.
// Nothing is verified.
std::optional<std::string> signer_name(const std::string& der);

// What WinVerifyTrust answers for "no signature" and for a chain ending in a
// root that is not trusted (HRESULTs).
inline constexpr std::int32_t trust_e_nosignature = static_cast<std::int32_t>(0x800B0100);
inline constexpr std::int32_t cert_e_untrustedroot = static_cast<std::int32_t>(0x800B0109);

// The trust call, apart so that tests can answer in its place.
class TrustCalls {
   public:
    virtual ~TrustCalls() = default;
    // WinVerifyTrust of the file (generic verify v2, no UI, no revocation
    // check, cached URLs only so no network is touched): 0 when the
    // signature is trusted, else the HRESULT of the failure.
    virtual std::int32_t verify_file(const std::string& utf8_path) = 0;
};

// WinVerifyTrust on Windows; null elsewhere, where trust is never judged.
TrustCalls* system_trust_calls();

// The signature of the program at `utf8_path` whose certificate table lies
// at `table`; nothing when it carries none. A table counts as a signature,
// whatever its bytes, unless Windows answers that there is no signature and
// the bytes hold no readable PKCS#7 either (a table of junk). With `trust`
// null the trust is not_checked. What `read_at` throws passes through.
std::optional<SignatureFacts> read_signature(const std::string& utf8_path, const ReadAt& read_at,
                                             const std::pair<std::uint64_t, std::uint32_t>& table, TrustCalls* trust);

}  // namespace kitbay
