// .msi packages read through the system's installer library: the three
// properties of a package, one without them, and damaged files.
#include "catalogue/installer/msi_facts.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "server/system/utf8_path.h"
#include "support/case_names.h"

namespace kitbay::test {
namespace {

// Takes a file name within the msi fixtures folder, whose root the build passes in as a macro, and
// gives the path as the UTF-8 text read_msi_facts() is called with.
std::string fixture(const char* name) {
    return path_to_utf8(std::filesystem::path(KITBAY_FIXTURE_DIR) / "msi" / name);
}

struct PackageCase : CaseRow {
    const char* file;
    std::optional<MsiFacts> facts;  // nothing: not read as a package
};

class MsiPackages : public ::testing::TestWithParam<PackageCase> {};

TEST_P(MsiPackages, GiveTheirProperties) {
    const std::optional<MsiFacts> found = read_msi_facts(fixture(GetParam().file));
    // An ASSERT, because it leaves the test when just one side has a value; past the return below,
    // both optionals can be dereferenced.
    ASSERT_EQ(found.has_value(), GetParam().facts.has_value());
    if (!found) return;
    EXPECT_EQ(found->product_name, GetParam().facts->product_name);
    EXPECT_EQ(found->product_version, GetParam().facts->product_version);
    EXPECT_EQ(found->manufacturer, GetParam().facts->manufacturer);
}

// A missing property is not a failure: without a manufacturer the package is still read, with an
// empty text. Without a property table, or when the file is cut short, is no package or does not
// exist, the answer is nothing at all.
INSTANTIATE_TEST_SUITE_P(
    Cases, MsiPackages,
    ::testing::Values(PackageCase{{"chinese"}, "chinese.msi", MsiFacts{"示例软件 安装程序", "2.5.1", "示例科技有限公司"}},
                      PackageCase{{"no_manufacturer"}, "no_manufacturer.msi", MsiFacts{"Tool", "1.0", ""}},
                      PackageCase{{"no_property_table"}, "no_properties.msi", std::nullopt},
                      PackageCase{{"truncated"}, "truncated.msi", std::nullopt},
                      PackageCase{{"not_a_package"}, "text.msi", std::nullopt},
                      PackageCase{{"missing_file"}, "gone.msi", std::nullopt}),
    CaseName());

}  // namespace
}  // namespace kitbay::test
