// Signatures of Windows programs: who signed them, read by the system's
// crypto in each build, and their trust, judged by WinVerifyTrust in the
// Windows build (against the real call under Wine, and against a double for
// what Wine does not judge) and never on Linux. The signed programs are made
// at build time (tests/fixtures/make_signed.sh).
#include "catalogue/installer/authenticode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "catalogue/installer/installer_details.h"
#include "server/system/utf8_path.h"
#include "server/text/unicode_text.h"
#include "support/case_names.h"
#include "support/pe_damage.h"
#include "support/pe_fixtures.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

const char* const fixtures = pe_fixture_dir();

const std::string signer_cn = "Kitbay 测试签名";
constexpr std::int32_t trust_e_bad_digest = static_cast<std::int32_t>(0x80096010);

ReadAt reader_of(const std::string& bytes) {
    return [&bytes](std::uint64_t offset, char* data, std::size_t size) -> std::size_t {
        if (offset >= bytes.size()) return 0;
        const std::size_t count = std::min<std::size_t>(size, bytes.size() - offset);
        std::memcpy(data, bytes.data() + offset, count);
        return count;
    };
}

std::pair<std::uint64_t, std::uint32_t> table_of(const std::string& file) {
    const auto facts = pe_facts_of(file);
    if (!facts || !facts->certificate_table) throw std::runtime_error("no certificate table");
    return *facts->certificate_table;
}

void put_u32(std::string& bytes, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The signed program with its PKCS#7 zeroed: a WIN_CERTIFICATE of junk.
std::string with_junk_signature(std::string file) {
    const auto [offset, size] = table_of(file);
    std::fill(file.begin() + static_cast<std::ptrdiff_t>(offset + 8),
              file.begin() + static_cast<std::ptrdiff_t>(offset + size), '\0');
    return file;
}

// A table of cases on the signed fixtures, skipped where there are none.
template <class Row>
class FixtureTable : public ::testing::TestWithParam<Row> {
   protected:
    void SetUp() override {
        if (!fixtures) GTEST_SKIP() << "the signed fixtures are made by the Linux build";
    }
};

// The trust call's double: answers what it is told and records whom it was asked about.
class AnsweringTrust : public TrustCalls {
   public:
    explicit AnsweringTrust(std::int32_t answer) : answer_(answer) {}
    std::int32_t verify_file(const std::string& utf8_path) override {
        asked.push_back(utf8_path);
        return answer_;
    }
    std::vector<std::string> asked;

   private:
    std::int32_t answer_;
};

// The system's answers, through read_installer_details on a copy of the file
// under a Chinese name. Where trust is judged (Windows) the row's trust is
// expected; elsewhere not_checked.
struct ProgramRow : CaseRow {
    const char* file;
    std::function<std::string(std::string)> change;  // null: the fixture as made
    bool has_signature;
    std::string signer;
    SignatureTrust trust_on_windows;
};

using SignedPrograms = FixtureTable<ProgramRow>;

TEST_P(SignedPrograms, TellTheirSignerAndTrust) {
    const ProgramRow& row = GetParam();
    std::string bytes = pe_fixture(row.file);
    if (row.change) bytes = row.change(bytes);
    TempDir folder("签名-测试");
    const auto path = folder.path() / path_from_utf8("已签名的程序.exe");
    write_file(path, bytes);

    const InstallerDetails details = read_installer_details(path_to_utf8(path));
    EXPECT_EQ(details.product_name, "示例软件 \xF0\xA0\x80\x80") << row.name << ": the version is still read";
    ASSERT_EQ(details.has_signature, row.has_signature) << row.name;
    EXPECT_EQ(details.signer, row.signer) << row.name;
    const SignatureTrust expected =
        !row.has_signature || !system_trust_calls() ? SignatureTrust::not_checked : row.trust_on_windows;
    EXPECT_EQ(trust_text(details.signature_trust), std::string(trust_text(expected))) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SignedPrograms,
    ::testing::Values(
        ProgramRow{{"signed"}, "signed.exe", nullptr, true, signer_cn, SignatureTrust::trusted},
        // Linux cannot tell: the signer is still readable.
        ProgramRow{{"changed_after_signing"}, "tampered.exe", nullptr, true, signer_cn, SignatureTrust::untrusted},
        ProgramRow{{"organisation_only"}, "signed_no_cn.exe", nullptr, true, "Kitbay 测试组", SignatureTrust::trusted},
        // Under Wine, WinVerifyTrust refuses zeroed signed data otherwise than as "no signature":
        // the table still counts, untrusted.
        ProgramRow{{"junk_signature"}, "signed.exe", with_junk_signature, true, "", SignatureTrust::untrusted},
        ProgramRow{{"unsigned"}, "chinese_first.exe", nullptr, false, "", SignatureTrust::not_checked},
        // Cut inside the signature: the table no longer lies inside the file.
        ProgramRow{{"cut_inside_the_signature"},
                   "signed.exe",
                   [](std::string file) { return file.substr(0, file.size() - 100); },
                   false,
                   "",
                   SignatureTrust::not_checked}),
    CaseName());

struct TrustRow : CaseRow {
    bool junk;  // the PKCS#7 zeroed
    std::int32_t answer;
    bool has_signature;
    SignatureTrust trust;
};

using TrustAnswers = FixtureTable<TrustRow>;

TEST_P(TrustAnswers, DecideTheSignaturesTrust) {
    const TrustRow& row = GetParam();
    const std::string file = row.junk ? with_junk_signature(pe_fixture("signed.exe")) : pe_fixture("signed.exe");
    AnsweringTrust trust(row.answer);
    const auto signature = read_signature("D:\\软件\\setup.exe", reader_of(file), table_of(file), &trust);
    EXPECT_EQ(trust.asked, std::vector<std::string>{"D:\\软件\\setup.exe"}) << row.name;
    ASSERT_EQ(signature.has_value(), row.has_signature) << row.name;
    if (!signature) return;
    EXPECT_EQ(signature->signer, row.junk ? "" : signer_cn) << row.name;
    EXPECT_EQ(trust_text(signature->trust), std::string(trust_text(row.trust))) << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TrustAnswers,
    ::testing::Values(TrustRow{{"trusted"}, false, 0, true, SignatureTrust::trusted},
                      TrustRow{{"untrusted_root"}, false, cert_e_untrustedroot, true, SignatureTrust::untrusted},
                      TrustRow{{"changed_after_signing"}, false, trust_e_bad_digest, true, SignatureTrust::untrusted},
                      // Windows sees none, yet the bytes are a signature: it is not to be trusted.
                      TrustRow{{"unseen_but_readable"}, false, trust_e_nosignature, true, SignatureTrust::untrusted},
                      TrustRow{{"junk_unseen"}, true, trust_e_nosignature, false, SignatureTrust::not_checked},
                      TrustRow{{"junk_refused"}, true, trust_e_bad_digest, true, SignatureTrust::untrusted}),
    CaseName());

TEST(Signature, WithoutTheTrustCallIsNotChecked) {
    if (!fixtures) GTEST_SKIP() << "the signed fixtures are made by the Linux build";
    const std::string file = pe_fixture("signed.exe");
    const auto signature = read_signature("/srv/setup.exe", reader_of(file), table_of(file), nullptr);
    ASSERT_TRUE(signature);
    EXPECT_EQ(signature->signer, signer_cn);
    EXPECT_EQ(signature->trust, SignatureTrust::not_checked);
}

// Damage to the WIN_CERTIFICATE's header: no PKCS#7 is read from it, and
// without a trust call the table still counts, signed by no one known.
using Table = std::pair<std::uint64_t, std::uint32_t>;

struct EntryRow : CaseRow {
    std::function<void(std::string& file, Table& table)> damage;
};

using DamagedCertificateEntry = FixtureTable<EntryRow>;

TEST_P(DamagedCertificateEntry, GivesNoSignedData) {
    const EntryRow& row = GetParam();
    std::string file = pe_fixture("signed.exe");
    auto table = table_of(file);
    ASSERT_TRUE(read_signed_data(reader_of(file), table)) << "the whole file";
    row.damage(file, table);
    EXPECT_FALSE(read_signed_data(reader_of(file), table)) << row.name;
    const auto signature = read_signature("/srv/setup.exe", reader_of(file), table, nullptr);
    ASSERT_TRUE(signature) << row.name;
    EXPECT_EQ(signature->signer, "") << row.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedCertificateEntry,
    ::testing::Values(
        EntryRow{{"revision_1"}, [](std::string& file, Table& table) { file[table.first + 5] = 0x01; }},
        EntryRow{{"type_x509"}, [](std::string& file, Table& table) { file[table.first + 6] = 0x01; }},
        EntryRow{{"length_past_the_table"},
                 [](std::string& file, Table& table) { put_u32(file, table.first, table.second + 1); }},
        EntryRow{{"length_of_the_header_alone"},
                 [](std::string& file, Table& table) { put_u32(file, table.first, 8); }},
        EntryRow{{"length_zero"}, [](std::string& file, Table& table) { put_u32(file, table.first, 0); }},
        EntryRow{{"table_shorter_than_a_header"}, [](std::string&, Table& table) { table.second = 7; }},
        EntryRow{{"file_ends_inside_the_header"},
                 [](std::string& file, Table& table) { file.resize(static_cast<std::size_t>(table.first) + 5); }},
        EntryRow{{"file_ends_inside_the_signed_data"},
                 [](std::string& file, Table& table) { file.resize(static_cast<std::size_t>(table.first) + 100); }}),
    CaseName());

TEST(Signature, AnEntryPastTheLimitIsNotRead) {
    std::string head(8, '\0');
    put_u32(head, 0, SignatureLimits::certificate_bytes + 9);
    head[5] = 0x02;
    head[6] = 0x02;
    std::size_t read = 0;
    const ReadAt counting = [&](std::uint64_t offset, char* data, std::size_t size) -> std::size_t {
        read += size;
        if (offset >= head.size()) return std::min<std::size_t>(size, 64);
        const std::size_t count = std::min<std::size_t>(size, head.size() - offset);
        std::memcpy(data, head.data() + offset, count);
        return count;
    };
    EXPECT_FALSE(read_signed_data(counting, {0, 4 * SignatureLimits::certificate_bytes}));
    EXPECT_EQ(read, 8u);
    put_u32(head, 0, SignatureLimits::certificate_bytes + 8);
    EXPECT_TRUE(read_signed_data(counting, {0, 4 * SignatureLimits::certificate_bytes})) << "just at the limit";
}

TEST(SignerName, SignedDataCutAtAnyLengthNamesNoSigner) {
    if (!fixtures) GTEST_SKIP() << "the signed fixtures are made by the Linux build";
    const std::string file = pe_fixture("signed.exe");
    const std::optional<std::string> der = read_signed_data(reader_of(file), table_of(file));
    ASSERT_TRUE(der);
    EXPECT_EQ(signer_name(*der), signer_cn);
    // The entry is padded to eight bytes: the DER's own length is that of its outer SEQUENCE.
    ASSERT_EQ(der->substr(0, 2), "\x30\x82");
    const std::size_t der_length =
        4 + (std::size_t{static_cast<unsigned char>((*der)[2])} << 8) + static_cast<unsigned char>((*der)[3]);
    ASSERT_LE(der_length, der->size());
    for (std::size_t length = 0; length < der_length; ++length)
        ASSERT_EQ(signer_name(der->substr(0, length)), std::nullopt) << "cut at " << length;
}

TEST(SignerName, SignedDataWithAnyByteChangedNamesAWellFormedSignerOrNone) {
    if (!fixtures) GTEST_SKIP() << "the signed fixtures are made by the Linux build";
    const std::string file = pe_fixture("signed.exe");
    const std::string der = read_signed_data(reader_of(file), table_of(file)).value();
    std::size_t named = 0;
    for (std::size_t at = 0; at < der.size(); ++at) {
        std::string changed = der;
        changed[at] = static_cast<char>(~changed[at]);
        const std::optional<std::string> name = signer_name(changed);
        if (!name) continue;
        ++named;
        ASSERT_TRUE(is_well_formed_utf8(*name)) << "byte " << at;
    }
    // Most of the bytes are the signature's value and the certificate's key, which nothing here checks.
    EXPECT_GT(named, der.size() / 2);
}

TEST(SignerName, BytesThatAreNoSignedDataNameNone) {
    EXPECT_EQ(signer_name(""), std::nullopt);
    EXPECT_EQ(signer_name("not a signature"), std::nullopt);
    // A DER SEQUENCE holding only the OID of PKCS#7 data.
    EXPECT_EQ(signer_name(std::string("\x30\x0b\x06\x09\x2a\x86\x48\x86\xf7\x0d\x01\x07\x01", 13)), std::nullopt);
}

TEST(SignatureTrustText, RoundTrips) {
    for (SignatureTrust each : {SignatureTrust::not_checked, SignatureTrust::trusted, SignatureTrust::untrusted})
        EXPECT_EQ(trust_from_text(trust_text(each)), each) << trust_text(each);
    EXPECT_EQ(trust_from_text("Trusted"), std::nullopt);
}

}  // namespace
}  // namespace kitbay::test
