/*
 * Checks read_pe_facts on program files assembled in memory by test::build_pe: what it gives for
 * sound files, for damaged ones and for files of other kinds. The usual path is a table row that
 * fills a PeImage, build_pe that turns it into bytes, and facts_of that parses them. Tests of the
 * reading itself pass their own callback to read_pe_facts. Damage that depends on the layout takes
 * its offsets from the PeLayout that build_pe fills, so the file has to be built before it is
 * damaged.
 */
#include "catalogue/installer/pe_facts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

#include "server/system/utf8_path.h"
#include "support/case_names.h"
#include "support/pe_damage.h"
#include "support/pe_image.h"
#include "support/temp_dir.h"

namespace kitbay {
namespace {

using test::PeImage;
using test::PeResource;
using test::VersionTable;

constexpr std::uint32_t rt_icon = 3;
constexpr std::uint32_t rt_group_icon = 14;
constexpr std::uint32_t rt_version = 16;

// Reads `bytes` as the file, at most `piece` bytes a call.
ReadAt reader_of(const std::string& bytes, std::size_t piece) {
    // Holds `bytes` by reference, so the string must outlive the reader.
    return [&bytes, piece](std::uint64_t offset, char* data, std::size_t size) -> std::size_t {
        // Must come first: past the end, the subtraction below would wrap to a huge count.
        if (offset >= bytes.size()) return 0;
        // With piece 3, a request for 8 bytes with 5 left yields 3, so a caller has to go on
        // asking for the rest.
        const std::size_t n = std::min({size, piece, static_cast<std::size_t>(bytes.size() - offset)});
        std::memcpy(data, bytes.data() + offset, n);
        return n;
    };
}

const auto facts_of = test::pe_facts_of;

// A one-image .ico has 6 header bytes and one 16-byte entry before its image, 22 in all. The
// length check keeps substr from throwing on a shorter string.
std::string image_of_ico(const std::string& ico) { return ico.size() > 22 ? ico.substr(22) : std::string(); }

// ---- version strings ----

const VersionTable chinese{"080404b0",
                           {{"ProductName", "示例软件 \xF0\xA0\x80\x80"},
                            {"FileDescription", "中文说明"},
                            {"FileVersion", "1.2.3.4\t \xE3\x80\x80"},
                            {"ProductVersion", "1.2"}}};
// The key is language 0409 and code page 04B0, which is 1200 in hex. Its capital B, against the
// small b in the Chinese key, needs a match that ignores case.
const VersionTable english{"040904B0",
                           {{"ProductName", "Kitbay Sample"},
                            {"CompanyName", "Sample Works"},
                            {"FileDescription", "English description"},
                            {"FileVersion", "9.9.9.9"},
                            {"ProductVersion", "9.9"}}};
// Belongs to a language that no row lists in its translations, so only the fallback to any table
// can reach it.
const VersionTable company_only{"041104b0", {{"CompanyName", "Japanese Works"}}};

struct VersionCase : test::CaseRow {
    bool pe32_plus;
    std::vector<VersionTable> tables;
    // Language and code page pairs in listed order; {0x0804, 1200} stands for the table keyed
    // 080404b0.
    std::vector<std::pair<std::uint16_t, std::uint16_t>> translations;
    VersionStrings expected;
};

void PrintTo(const VersionCase& c, std::ostream* os) { *os << c.name; }

class PeVersion : public ::testing::TestWithParam<VersionCase> {};

// Strings are expected one by one, not table by table: a field missing from the preferred table is
// filled from another.
TEST_P(PeVersion, TakesTheFirstListedLanguageThenAnyTable) {
    const VersionCase& c = GetParam();
    PeImage image;
    image.pe32_plus = c.pe32_plus;
    image.resources.push_back({rt_version, 1, 0x0409, test::version_resource(c.tables, c.translations)});
    const auto facts = facts_of(test::build_pe(image));
    ASSERT_TRUE(facts) << c.name;
    ASSERT_TRUE(facts->version) << c.name;
    const VersionStrings& v = *facts->version;
    EXPECT_EQ(v.product_name, c.expected.product_name) << c.name;
    EXPECT_EQ(v.company_name, c.expected.company_name) << c.name;
    EXPECT_EQ(v.file_description, c.expected.file_description) << c.name;
    EXPECT_EQ(v.file_version, c.expected.file_version) << c.name;
    EXPECT_EQ(v.product_version, c.expected.product_version) << c.name;
    EXPECT_FALSE(facts->icon) << c.name;
}

const VersionStrings chinese_with_english_company{"示例软件 \xF0\xA0\x80\x80", "Sample Works", "中文说明", "1.2.3.4", "1.2"};
const VersionStrings english_strings{"Kitbay Sample", "Sample Works", "English description", "9.9.9.9", "9.9"};

// ChineseListedFirst stores the English table first, so the order of the translations must beat
// the order in the file. In ListedLanguageHasNoTable, 0407 matches no table and the tables serve
// in file order: company_only gives Japanese Works, which keeps out the Sample Works of the
// English table, and that table fills the other four fields.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeVersion,
    ::testing::Values(
        VersionCase{{"ChineseListedFirst"}, true, {english, chinese}, {{0x0804, 1200}, {0x0409, 1200}},
                    chinese_with_english_company},
        VersionCase{{"ChineseListedFirstInPe32"}, false, {english, chinese}, {{0x0804, 1200}, {0x0409, 1200}},
                    chinese_with_english_company},
        VersionCase{{"EnglishListedFirstMatchesUpperCaseKey"}, true, {chinese, english}, {{0x0409, 1200}, {0x0804, 1200}},
                    english_strings},
        VersionCase{{"ListedLanguageHasNoTable"}, true, {company_only, english}, {{0x0407, 1252}},
                    {"Kitbay Sample", "Japanese Works", "English description", "9.9.9.9", "9.9"}},
        VersionCase{{"NoTranslation"}, true, {english}, {}, english_strings},
        VersionCase{{"NoStringTables"}, true, {}, {{0x0409, 1200}}, {}},
        VersionCase{{"OtherKeysIgnored"}, true, {{"040904b0", {{"Comments", "x"}, {"LegalCopyright", "y"}}}},
                    {{0x0409, 1200}}, {}}),
    test::CaseName());

// ---- icons ----

struct IconCase : test::CaseRow {
    std::vector<int> sizes;            // of the group, in order; RT_ICON ids 1, 2, ...
    std::vector<std::uint16_t> present;  // the RT_ICON ids the file holds
    int expected;                      // the size chosen; 0 for none
};

void PrintTo(const IconCase& c, std::ostream* os) { *os << c.name; }

class PeIcon : public ::testing::TestWithParam<IconCase> {};

TEST_P(PeIcon, WritesTheLargestImageAsAnIcoFile) {
    const IconCase& c = GetParam();
    std::vector<test::IconImage> images;
    for (std::size_t i = 0; i < c.sizes.size(); ++i) {
        images.push_back({c.sizes[i], test::icon_dib(c.sizes[i], 0xFF000000u + static_cast<std::uint32_t>(i))});
    }
    PeImage image;
    image.resources.push_back({rt_group_icon, 7, 0x0409, test::group_icon(images, 1)});
    // A second group with just the first image: in TwoSizes it would give 16, so expecting 48
    // rules out that the later group is the one used.
    image.resources.push_back({rt_group_icon, 9, 0x0409, test::group_icon({images.front()}, 1)});
    // Ids count from 1, hence id - 1. The images carry another language than their group, so a
    // lookup that demands the group's language would miss them.
    for (std::uint16_t id : c.present) image.resources.push_back({rt_icon, id, 0x0804, images[id - 1].bytes});
    const auto facts = facts_of(test::build_pe(image));
    ASSERT_TRUE(facts) << c.name;
    if (c.expected == 0) {
        EXPECT_FALSE(facts->icon) << c.name;
        return;
    }
    ASSERT_TRUE(facts->icon) << c.name;
    const auto chosen = std::find_if(images.begin(), images.end(), [&](const test::IconImage& i) {
        return i.size == c.expected;
    });
    EXPECT_EQ(*facts->icon, test::ico_file({*chosen})) << c.name;
}

// A group entry stores a size in one byte, so 256 is written as 0 and must not lose to 48. In
// LargestImageMissing ids 1 and 3 are present, 16 and 32 pixels; the 48 of id 2 is listed without
// data, so 32 is chosen.
INSTANTIATE_TEST_SUITE_P(Cases, PeIcon,
                         ::testing::Values(IconCase{{"TwoSizes"}, {16, 48}, {1, 2}, 48},
                                           IconCase{{"LargestListedFirst"}, {48, 16}, {1, 2}, 48},
                                           IconCase{{"SizeZeroMeans256"}, {32, 256, 48}, {1, 2, 3}, 256},
                                           IconCase{{"LargestImageMissing"}, {16, 48, 32}, {1, 3}, 32},
                                           IconCase{{"NoImagePresent"}, {16, 48}, {}, 0}),
                         test::CaseName());

TEST(PeIcon, DeeperColourWinsAtTheSameSize) {
    const std::string shallow = test::icon_dib(32, 1);
    std::string group = test::group_icon({{32, shallow}, {32, shallow}}, 1);
    // Group entries take 14 bytes after a 6-byte header, with the bit count at byte 6 of an entry:
    // 6 + 14 + 6 = 26 for the second, 6 + 6 = 12 for the first.
    group[6 + 14 + 6] = 32;  // second entry: 32 bits
    group[6 + 6] = 8;        // first entry: 8 bits
    PeImage image;
    // The images are plain words, so the test also needs image bytes to be copied without being
    // parsed.
    image.resources = {{rt_group_icon, 1, 0, group}, {rt_icon, 1, 0, "first"}, {rt_icon, 2, 0, "second"}};
    const auto facts = facts_of(test::build_pe(image));
    ASSERT_TRUE(facts && facts->icon);
    EXPECT_EQ(image_of_ico(*facts->icon), "second");
    EXPECT_EQ(facts->icon->substr(0, 22).back(), '\0');
    EXPECT_EQ(static_cast<unsigned char>((*facts->icon)[18]), 22u);  // dwImageOffset
}

// ---- the certificate table and the file's size ----

struct CertificateCase : test::CaseRow {
    std::uint32_t offset, size;
    bool present;
};

void PrintTo(const CertificateCase& c, std::ostream* os) { *os << c.name; }

class PeCertificate : public ::testing::TestWithParam<CertificateCase> {};

TEST_P(PeCertificate, IsGivenWhenInsideTheFile) {
    const CertificateCase& c = GetParam();
    PeImage image;
    image.certificate_table = {{c.offset, c.size}};
    std::string file = test::build_pe(image);
    file.resize(0x1000, '\0');
    const auto facts = facts_of(file);
    ASSERT_TRUE(facts) << c.name;
    EXPECT_EQ(facts->certificate_table.has_value(), c.present) << c.name;
    if (c.present) {
        EXPECT_EQ(facts->certificate_table->first, c.offset) << c.name;
        EXPECT_EQ(facts->certificate_table->second, c.size) << c.name;
    }
}

// 0xC00 + 0x400 = 0x1000 touches the end and is accepted; one byte more is not. In SizeWrapsAround
// 0x800 + 0xFFFFFFFF is 0x1000007FF, which 32-bit arithmetic cuts to 0x7FF, inside the file, so
// the check must not add in 32 bits.
INSTANTIATE_TEST_SUITE_P(Cases, PeCertificate,
                         ::testing::Values(CertificateCase{{"EndsAtTheEnd"}, 0xC00, 0x400, true},
                                           CertificateCase{{"Inside"}, 0x800, 0x10, true},
                                           CertificateCase{{"OneBytePastTheEnd"}, 0xC00, 0x401, false},
                                           CertificateCase{{"StartsPastTheEnd"}, 0x2000, 8, false},
                                           CertificateCase{{"SizeWrapsAround"}, 0x800, 0xFFFFFFFF, false},
                                           CertificateCase{{"Empty"}, 0x800, 0, false},
                                           CertificateCase{{"OffsetZero"}, 0, 8, false}),
                         test::CaseName());

TEST(PeReads, AGiganticFileIsReadInSmallPieces) {
    PeImage image;
    image.resources = {{rt_version, 1, 0, test::version_resource({english}, {{0x0409, 1200}})}};
    // 6 GiB, past what 32 bits can count. The callback makes up the bytes, zeros after the built
    // image, so no such file is needed.
    constexpr std::uint64_t size = 6ull << 30;
    image.certificate_table = {{0xFFFFF000u, 0x800}};
    const std::string head = test::build_pe(image);
    std::uint64_t read = 0;
    const auto facts = read_pe_facts(size, [&](std::uint64_t offset, char* data, std::size_t n) -> std::size_t {
        EXPECT_LT(offset, size);
        n = static_cast<std::size_t>(std::min<std::uint64_t>(n, size - offset));
        for (std::size_t i = 0; i < n; ++i) data[i] = offset + i < head.size() ? head[offset + i] : '\0';
        // Sums what was delivered over all calls; the bound of 8 KiB below fails if the reader
        // goes through the file or loads large blocks.
        read += n;
        return n;
    });
    ASSERT_TRUE(facts && facts->version && facts->certificate_table);
    EXPECT_EQ(facts->version->product_name, "Kitbay Sample");
    EXPECT_LT(read, 8u * 1024);
}

TEST(PeReads, PiecemealReadsGiveTheSameFacts) {
    PeImage image;
    image.resources = {{rt_version, 1, 0, test::version_resource({chinese}, {})},
                       {rt_group_icon, 1, 0, test::group_icon({{16, test::icon_dib(16, 5)}}, 1)},
                       {rt_icon, 1, 0, test::icon_dib(16, 5)}};
    const std::string file = test::build_pe(image);
    const auto whole = facts_of(file);
    // 3 bytes a call splits even a 4-byte field, so the facts agree only if short reads are
    // continued.
    const auto piecemeal = read_pe_facts(file.size(), reader_of(file, 3));
    ASSERT_TRUE(whole && whole->version && whole->icon && piecemeal && piecemeal->version && piecemeal->icon);
    EXPECT_EQ(piecemeal->version->product_name, whole->version->product_name);
    EXPECT_EQ(*piecemeal->icon, *whole->icon);
}

TEST(PeReads, WhatTheReaderThrowsPassesThrough) {
    const std::string file = test::build_pe({});
    EXPECT_THROW(read_pe_facts(file.size(), [](std::uint64_t, char*, std::size_t) -> std::size_t {
                     throw std::runtime_error("disk");
                 }),
                 std::runtime_error);
}

// ---- files that are not PE files ----

struct NotPeCase : test::CaseRow {
    // A function, so that the bytes are built when the test runs and not while the rows are
    // registered.
    std::function<std::string()> bytes;
};

void PrintTo(const NotPeCase& c, std::ostream* os) { *os << c.name; }

class PeNotPe : public ::testing::TestWithParam<NotPeCase> {};

TEST_P(PeNotPe, GivesNothing) { EXPECT_FALSE(facts_of(GetParam().bytes())) << GetParam().name; }

// Overwrites in place, so the file keeps its length as long as the patch ends inside it; replace
// throws if `at` lies past the end.
std::string patched_pe(std::size_t at, const std::string& bytes) {
    std::string file = test::build_pe({});
    file.replace(at, bytes.size(), bytes);
    return file;
}

// The built image has its PE signature at 64, and the field at 0x3C holds that offset. Counted
// from the signature, 20 is the size of the optional header and 24 its magic number, 0x107 for a
// ROM image. The explicit lengths keep bytes after an embedded zero, as in PE\0\1.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeNotPe,
    ::testing::Values(NotPeCase{{"Empty"}, [] { return std::string(); }},
                      NotPeCase{{"OnlyMz"}, [] { return std::string("MZ"); }},
                      NotPeCase{{"Elf"}, [] { return std::string("\x7F" "ELF") + std::string(200, '\x01'); }},
                      NotPeCase{{"HeaderPastTheEnd"}, [] { return patched_pe(0x3C, std::string("\xF0\xFF\xFF\xFF", 4)); }},
                      NotPeCase{{"WrongSignature"}, [] { return patched_pe(64, std::string("PE\0\1", 4)); }},
                      NotPeCase{{"RomImageMagic"}, [] { return patched_pe(64 + 24, std::string("\x07\x01", 2)); }},
                      NotPeCase{{"OptionalHeaderPastTheEnd"}, [] { return patched_pe(64 + 20, "\xFF\xFF"); }}),
    test::CaseName());

// ---- damaged files ----

// A file with a version, a group of a 16 and a 48 pixel icon and a certificate
// table; resources in this order, so the layout names them by index.
enum : std::size_t { version_index, group_index, small_index, large_index };

// The last argument of icon_dib, 1 for the small and 2 for the large image, must match what the
// PeDamage test rebuilds to compare against.
PeImage damage_subject(bool pe32_plus = true) {
    PeImage image;
    image.pe32_plus = pe32_plus;
    image.resources = {{rt_version, 1, 0x0409, test::version_resource({english}, {{0x0409, 1200}})},
                       {rt_group_icon, 1, 0x0409,
                        test::group_icon({{16, test::icon_dib(16, 1)}, {48, test::icon_dib(48, 2)}}, 1)},
                       {rt_icon, 1, 0x0409, test::icon_dib(16, 1)},
                       {rt_icon, 2, 0x0409, test::icon_dib(48, 2)}};
    image.certificate_table = {{0x200, 0x10}};
    return image;
}

// Little-endian, as PE fields are stored; all four bytes from `at` must lie inside the file, since
// operator[] does not check.
void put32_at(std::string& file, std::size_t at, std::uint32_t value) {
    for (std::size_t i = 0; i < 4; ++i) file[at + i] = static_cast<char>((value >> (8 * i)) & 0xFF);
}

struct DamageCase : test::CaseRow {
    std::function<void(std::string& file, const test::PeLayout& layout)> damage;
    bool version;
    int icon;  // the size of the icon given; 0 for none
};

void PrintTo(const DamageCase& c, std::ostream* os) { *os << c.name; }

class PeDamage : public ::testing::TestWithParam<DamageCase> {};

TEST_P(PeDamage, LeavesOutWhatIsDamagedOnly) {
    const DamageCase& c = GetParam();
    test::PeLayout layout;
    std::string file = test::build_pe(damage_subject(), &layout);
    c.damage(file, layout);
    const auto facts = facts_of(file);
    ASSERT_TRUE(facts) << c.name;
    EXPECT_EQ(facts->version.has_value(), c.version) << c.name;
    if (facts->version) {
        EXPECT_EQ(facts->version->product_name, "Kitbay Sample") << c.name;
    }
    EXPECT_EQ(facts->icon.has_value(), c.icon != 0) << c.name;
    if (facts->icon && c.icon) {
        EXPECT_EQ(*facts->icon, test::ico_file({{c.icon, test::icon_dib(c.icon, c.icon == 16 ? 1 : 2)}})) << c.name;
    }
    EXPECT_TRUE(facts->certificate_table) << c.name << ": the certificate table needs no section";
}

using Layout = test::PeLayout;
const auto& version_at(const Layout& l) { return l.resources[version_index]; }

// A directory is a 16-byte header followed by 8-byte entries, so +20 is the target of the first
// entry; its top bit marks a subdirectory and the rest counts from the start of the resources,
// which makes 0x80000000 the root itself. In a data entry +0 is the address and +4 the size: 64 *
// 1024 + 1 exceeds the version limit by one. At +12 the two entry counts become 65535 each. A
// group count of 0x7F with two real entries still yields the 48 pixel icon.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeDamage,
    ::testing::Values(
        DamageCase{{"Intact"}, [](std::string&, const Layout&) {}, true, 48},
        DamageCase{{"RootPointsAtItself"},
                   [](std::string& f, const Layout&) { f = test::with_root_pointing_at_itself(f); }, false, 0},
        DamageCase{{"NameLevelPointsAtTheRoot"},
                   [](std::string& f, const Layout& l) { put32_at(f, version_at(l).names_directory_at + 20, 0x80000000); },
                   false, 48},
        DamageCase{{"LanguageLevelIsADirectory"},
                   [](std::string& f, const Layout& l) {
                       // The top bit says subdirectory and the low bits are the directory's own
                       // offset, so the language level would lead back to itself for ever.
                       put32_at(f, version_at(l).languages_directory_at + 20,
                                0x80000000 | (version_at(l).languages_directory_at - l.resources_at));
                   },
                   false, 48},
        DamageCase{{"RootClaimsTooManyEntries"},
                   [](std::string& f, const Layout& l) { put32_at(f, l.resources_at + 12, 0xFFFFFFFF); }, false, 0},
        DamageCase{{"VersionOutsideTheSections"},
                   [](std::string& f, const Layout& l) { put32_at(f, version_at(l).data_entry_at, 0x7FFFFFF0); }, false,
                   48},
        DamageCase{{"VersionOverItsLimit"},
                   [](std::string& f, const Layout& l) { put32_at(f, version_at(l).data_entry_at + 4, 64 * 1024 + 1); },
                   false, 48},
        DamageCase{{"VersionLengthZero"},
                   [](std::string& f, const Layout& l) { put32_at(f, version_at(l).data_at, 0); }, false, 48},
        DamageCase{{"LargeIconClaimsFourGigabytes"},
                   [](std::string& f, const Layout& l) {
                       // Only the claimed size changes, to 0xFFFFFFF0; the 48 pixel image then
                       // counts as missing and the 16 pixel one takes its place.
                       put32_at(f, l.resources[large_index].data_entry_at + 4, 0xFFFFFFF0);
                   },
                   true, 16},
        DamageCase{{"GroupIconCountPastItsData"},
                   [](std::string& f, const Layout& l) { f[l.resources[group_index].data_at + 4] = '\x7F'; }, true, 48},
        DamageCase{{"GroupIconOfWrongType"},
                   [](std::string& f, const Layout& l) { f[l.resources[group_index].data_at + 2] = 2; }, true, 0},
        DamageCase{{"NinetySevenSections"},
                   [](std::string& f, const Layout&) { f[64 + 6] = 97; }, false, 0},
        DamageCase{{"SectionDataPastTheEnd"},
                   [](std::string& f, const Layout& l) { put32_at(f, l.section_table_at + 20, 0xFFFFFF00); }, false, 0},
        DamageCase{{"CutInsideTheVersion"},
                   [](std::string& f, const Layout& l) { f.resize(version_at(l).data_at + 8); }, false, 48}),
    test::CaseName());

TEST(PeDamage, CutsGiveOnlyWhatIsWhole) {
    for (const bool pe32_plus : {true, false}) {
        test::expect_cuts_tolerated(test::build_pe(damage_subject(pe32_plus)), pe32_plus ? "PE32+" : "PE32");
    }
}

TEST(PeDamage, ChangedDirectoryBytesNeverBreakTheReader) {
    for (const bool pe32_plus : {true, false}) {
        test::PeLayout layout;
        const std::string file = test::build_pe(damage_subject(pe32_plus), &layout);
        // The range runs from the section table to 256 bytes into the version data; layout is
        // filled anew for each format, as the offsets differ.
        test::expect_changed_bytes_tolerated(file, layout.section_table_at, layout.resources[version_index].data_at + 256,
                                             pe32_plus ? "PE32+" : "PE32");
    }
}

}  // namespace
}  // namespace kitbay
