// Program files made by the mingw tools (tests/fixtures/pe), read whole and
// damaged. The Linux build makes them; the Windows build reads the same files.
#include "catalogue/installer/pe_facts.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_names.h"
#include "support/pe_damage.h"
#include "support/pe_fixtures.h"

namespace kitbay {
namespace {

// Null when there is no fixture directory; SetUp then skips each PeFixture test before its body
// can read a file.
const char* const fixtures = test::pe_fixture_dir();
using test::pe_fixture;

using test::pe_facts_of;

struct FixtureCase : test::CaseRow {
    const char* file;
    // nullopt expects the file to give no version at all, not one with blank strings.
    std::optional<VersionStrings> version;
    bool icon;  // the 48 pixel image of two_sizes.ico
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name instead of the
// struct's raw bytes.
void PrintTo(const FixtureCase& c, std::ostream* os) { *os << c.name; }

class PeFixture : public ::testing::TestWithParam<FixtureCase> {
protected:
    void SetUp() override {
        if (!fixtures) GTEST_SKIP() << "the mingw fixtures are made by the Linux build";
    }
};

// The 48 pixel image of the fixtures' icon as a one-image .ico.
std::string large_icon_of(const std::string& ico) {
    // An .ico opens with a 6-byte header and 16-byte entries, so the second entry starts at 22;
    // the 48 pixel image must stand there.
    const std::size_t second = 6 + 16;
    std::string one("\0\0\1\0\1\0", 6);
    one += ico.substr(second, 12);
    // The 12 bytes copied above end just before the entry's image offset, which becomes 0x16 = 22:
    // the header and a single entry, 6 + 16.
    one += std::string("\x16\0\0\0", 4);
    const auto u32 = [&](std::size_t at) {
        std::uint32_t v = 0;
        for (std::size_t i = 0; i < 4; ++i) v |= std::uint32_t{static_cast<unsigned char>(ico[at + i])} << (8 * i);
        return v;
    };
    // The fields at 8 and 12 of the entry are the image's size and its offset in the source file.
    return one + ico.substr(u32(second + 12), u32(second + 8));
}

TEST_P(PeFixture, GivesTheFactsOfTheWholeFile) {
    const FixtureCase& c = GetParam();
    const auto facts = pe_facts_of(pe_fixture(c.file));
    ASSERT_TRUE(facts) << c.name;
    // Has to be fatal: the field checks below dereference facts->version whenever the row has one.
    ASSERT_EQ(facts->version.has_value(), c.version.has_value()) << c.name;
    if (c.version) {
        EXPECT_EQ(facts->version->product_name, c.version->product_name) << c.name;
        EXPECT_EQ(facts->version->company_name, c.version->company_name) << c.name;
        EXPECT_EQ(facts->version->file_description, c.version->file_description) << c.name;
        EXPECT_EQ(facts->version->file_version, c.version->file_version) << c.name;
        EXPECT_EQ(facts->version->product_version, c.version->product_version) << c.name;
    }
    ASSERT_EQ(facts->icon.has_value(), c.icon) << c.name;
    if (c.icon) {
        EXPECT_EQ(*facts->icon, large_icon_of(pe_fixture("two_sizes.ico"))) << c.name;
    }
    EXPECT_FALSE(facts->certificate_table) << c.name;
}

TEST_P(PeFixture, DamagedCopiesGiveNoMoreThanIsWhole) {
    const FixtureCase& c = GetParam();
    const std::string file = pe_fixture(c.file);
    test::expect_cuts_tolerated(file, c.name);
    const auto [rsrc, rsrc_size] = test::resource_section_of(file);
    // An offset of 0 ends the test after the cuts, since the remaining damage needs a resource
    // section to act on.
    if (rsrc == 0) return;
    test::expect_changed_bytes_tolerated(file, rsrc, rsrc + std::min<std::size_t>(rsrc_size, 1024), c.name);
    // A root that leads back to itself must end in facts without version or icon, not in an
    // endless walk or an empty result.
    const auto looped = pe_facts_of(test::with_root_pointing_at_itself(file));
    ASSERT_TRUE(looped) << c.name;
    EXPECT_FALSE(looped->version) << c.name;
    EXPECT_FALSE(looped->icon) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PeFixture,
    ::testing::Values(
        FixtureCase{{"ChineseFirstWithTwoIcons"},
                    "chinese_first.exe",
                    VersionStrings{"示例软件 \xF0\xA0\x80\x80", "Sample Works", "中文说明", "1.2.3.4", "1.2"},
                    true},
        FixtureCase{{"TranslationWithoutTable"},
                    "english_fallback.exe",
                    VersionStrings{"Fallback Tool", "Sample Works", "", "2.0.0.1", ""},
                    false},
        FixtureCase{{"NoResources"}, "no_resources.exe", std::nullopt, false},
        FixtureCase{{"ThirtyTwoBitProgram"},
                    "chinese_first_32.exe",
                    VersionStrings{"示例软件 \xF0\xA0\x80\x80", "Sample Works", "中文说明", "1.2.3.4", "1.2"},
                    true}),
    test::CaseName());

}  // namespace
}  // namespace kitbay
