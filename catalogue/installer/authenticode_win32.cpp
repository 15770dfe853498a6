// The signer of a program's signature through crypt32, and its trust through
// WinVerifyTrust, as Explorer's Digital Signatures tab judges it.
#include <windows.h>
// After windows.h, which they need.
#include <softpub.h>
#include <wincrypt.h>
#include <wintrust.h>

#include <memory>
#include <vector>

#include "catalogue/installer/authenticode.h"
#include "server/system/wide_text.h"

namespace kitbay {
namespace {

constexpr DWORD encodings = X509_ASN_ENCODING | PKCS_7_ASN_ENCODING;

struct StoreClose {
    void operator()(void* store) const { ::CertCloseStore(static_cast<HCERTSTORE>(store), 0); }
};
struct MessageClose {
    void operator()(void* message) const { ::CryptMsgClose(static_cast<HCRYPTMSG>(message)); }
};
struct CertificateFree {
    void operator()(const CERT_CONTEXT* certificate) const { ::CertFreeCertificateContext(certificate); }
};

std::string name_of(const CERT_CONTEXT* certificate, DWORD type, const void* parameter) {
    const DWORD size = ::CertGetNameStringW(certificate, type, 0, const_cast<void*>(parameter), nullptr, 0);
    if (size <= 1) return {};
    std::wstring name(size, L'\0');
    const DWORD written = ::CertGetNameStringW(certificate, type, 0, const_cast<void*>(parameter), name.data(), size);
    if (written <= 1) return {};
    name.resize(written - 1);
    return utf8_from_wide(name);
}

class SystemTrustCalls : public TrustCalls {
   public:
    std::int32_t verify_file(const std::string& utf8_path) override {
        const std::wstring path = wide_from_utf8(utf8_path);
        WINTRUST_FILE_INFO file{};
        file.cbStruct = sizeof file;
        file.pcwszFilePath = path.c_str();
        WINTRUST_DATA data{};
        data.cbStruct = sizeof data;
        data.dwUIChoice = WTD_UI_NONE;
        data.fdwRevocationChecks = WTD_REVOKE_NONE;
        data.dwUnionChoice = WTD_CHOICE_FILE;
        data.pFile = &file;
        data.dwStateAction = WTD_STATEACTION_VERIFY;
        // A server on a LAN must not reach out for certificate revocation lists or chains.
        data.dwProvFlags = WTD_CACHE_ONLY_URL_RETRIEVAL;
        GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
        const LONG answer = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        // The state the verification kept is released whatever it answered.
        data.dwStateAction = WTD_STATEACTION_CLOSE;
        ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
        return static_cast<std::int32_t>(answer);
    }
};

}  // namespace

std::optional<std::string> signer_name(const std::string& der) {
    if (der.empty() || der.size() > SignatureLimits::certificate_bytes) return std::nullopt;
    CRYPT_DATA_BLOB blob{static_cast<DWORD>(der.size()), reinterpret_cast<BYTE*>(const_cast<char*>(der.data()))};
    HCERTSTORE raw_store = nullptr;
    HCRYPTMSG raw_message = nullptr;
    if (!::CryptQueryObject(CERT_QUERY_OBJECT_BLOB, &blob, CERT_QUERY_CONTENT_FLAG_PKCS7_SIGNED,
                            CERT_QUERY_FORMAT_FLAG_BINARY, 0, nullptr, nullptr, nullptr, &raw_store, &raw_message,
                            nullptr))
        return std::nullopt;
    std::unique_ptr<void, StoreClose> store(raw_store);
    std::unique_ptr<void, MessageClose> message(raw_message);
    if (!store || !message) return std::nullopt;

    DWORD size = 0;
    if (!::CryptMsgGetParam(raw_message, CMSG_SIGNER_INFO_PARAM, 0, nullptr, &size) || size < sizeof(CMSG_SIGNER_INFO))
        return std::nullopt;
    // CMSG_SIGNER_INFO points into the rest of the buffer: aligned for the struct.
    std::vector<std::uint64_t> buffer((size + sizeof(std::uint64_t) - 1) / sizeof(std::uint64_t));
    if (!::CryptMsgGetParam(raw_message, CMSG_SIGNER_INFO_PARAM, 0, buffer.data(), &size)) return std::nullopt;
    const auto* signer = reinterpret_cast<const CMSG_SIGNER_INFO*>(buffer.data());

    // The signer's certificate is found among those the signature carries, by issuer and serial.
    CERT_INFO wanted{};
    wanted.Issuer = signer->Issuer;
    wanted.SerialNumber = signer->SerialNumber;
    std::unique_ptr<const CERT_CONTEXT, CertificateFree> certificate(
        ::CertFindCertificateInStore(raw_store, encodings, 0, CERT_FIND_SUBJECT_CERT, &wanted, nullptr));
    if (!certificate) return std::nullopt;
    std::string name = name_of(certificate.get(), CERT_NAME_ATTR_TYPE, szOID_COMMON_NAME);
    // Without a common name: the organisation, or whatever else the system shows for it.
    if (name.empty()) name = name_of(certificate.get(), CERT_NAME_SIMPLE_DISPLAY_TYPE, nullptr);
    return name;
}

TrustCalls* system_trust_calls() {
    static SystemTrustCalls calls;
    return &calls;
}

}  // namespace kitbay
