// The signer of a program's signature through libcrypto. Nothing is verified
// here: Linux has no store of the roots Windows trusts, so trust is left to
// the Windows build.
#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/pkcs7.h>
#include <openssl/x509.h>

#include <limits>
#include <memory>

#include "catalogue/installer/authenticode.h"
#include "server/text/unicode_text.h"

namespace kitbay {
namespace {

struct Pkcs7Free {
    void operator()(PKCS7* p7) const { PKCS7_free(p7); }
};
struct SignersFree {
    // PKCS7_get0_signers lends the certificates: only the stack is freed.
    void operator()(STACK_OF(X509) * signers) const { sk_X509_free(signers); }
};
struct OpensslFree {
    void operator()(unsigned char* text) const { OPENSSL_free(text); }
};

// The first value of the attribute in the name, as UTF-8; "" when it has none
// or its value cannot be told as text.
std::string name_part(const X509_NAME* name, int nid) {
    const int index = X509_NAME_get_index_by_NID(name, nid, -1);
    if (index < 0) return {};
    const ASN1_STRING* value = X509_NAME_ENTRY_get_data(X509_NAME_get_entry(name, index));
    unsigned char* converted = nullptr;
    const int size = ASN1_STRING_to_UTF8(&converted, value);
    if (size < 0) return {};
    std::unique_ptr<unsigned char, OpensslFree> owned(converted);
    std::string text(reinterpret_cast<const char*>(converted), static_cast<std::size_t>(size));
    return is_well_formed_utf8(text) ? text : std::string();
}

}  // namespace

namespace {

std::optional<std::string> signer_name_of(const std::string& der) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(der.data());
    if (der.size() > static_cast<std::size_t>(std::numeric_limits<long>::max())) return std::nullopt;
    std::unique_ptr<PKCS7, Pkcs7Free> p7(d2i_PKCS7(nullptr, &bytes, static_cast<long>(der.size())));
    if (!p7 || !PKCS7_type_is_signed(p7.get()) || !p7->d.sign) return std::nullopt;
    // The signer's certificate is found among those the signature carries, by issuer and serial.
    std::unique_ptr<STACK_OF(X509), SignersFree> signers(PKCS7_get0_signers(p7.get(), nullptr, 0));
    if (!signers || sk_X509_num(signers.get()) < 1) return std::nullopt;
    const X509_NAME* subject = X509_get_subject_name(sk_X509_value(signers.get(), 0));
    if (!subject) return std::string();
    for (int nid : {NID_commonName, NID_organizationName, NID_organizationalUnitName}) {
        std::string text = name_part(subject, nid);
        if (!text.empty()) return text;
    }
    return std::string();
}

}  // namespace

std::optional<std::string> signer_name(const std::string& der) {
    std::optional<std::string> name = signer_name_of(der);
    // Hostile bytes leave errors behind on this worker thread's queue; they are no one else's business.
    ERR_clear_error();
    return name;
}

TrustCalls* system_trust_calls() { return nullptr; }

}  // namespace kitbay
