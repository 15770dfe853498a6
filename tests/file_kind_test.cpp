/*
 * Checks how a file's type and size are read from its UTF-8 path. The type is worked out from the
 * path's text alone, while the size needs a real file, so that test writes one into a temporary
 * folder.
 */
#include "catalogue/files/file_kind.h"

#include <gtest/gtest.h>

#include <string>

#include "server/system/utf8_path.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

namespace kitbay {
namespace {

struct TypeCase : test::CaseRow {
    std::string path;
    std::string expected;
};

class FileType : public ::testing::TestWithParam<TypeCase> {};

TEST_P(FileType, ComesFromTheLastComponentOnly) { EXPECT_EQ(get_file_type(GetParam().path), GetParam().expected); }

// A dot counts only after the last separator and with a name before it: "C:\\v1.2\\README" and
// ".exe" both have no type. The result is in lower case and has no dot.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileType,
    ::testing::Values(TypeCase{"upper_case_installer", "C:\\Tools\\Setup.EXE", "exe"},
                      TypeCase{"seven_zip", "/srv/pack.7z", "7z"},
                      TypeCase{"last_dot_counts", "archive.tar.gz", "gz"},
                      TypeCase{"dotted_folder_undotted_name", "C:\\v1.2\\README", ""},
                      TypeCase{"dotted_folder_with_slash", "/opt/v1.2/tool", ""},
                      TypeCase{"only_an_extension", ".exe", ""},
                      TypeCase{"ends_in_a_dot", "name.", ""},
                      TypeCase{"chinese_name", "D:\\软件\\微信.Msi", "msi"},
                      TypeCase{"empty", "", ""}),
    test::CaseName());

TEST(FileSize, ReportsTheBytesOfAFileAndZeroWhereNothingIs) {
    test::TempDir dir;
    const std::string file = path_to_utf8(dir.path() / "安装包.exe");
    test::write_file(path_from_utf8(file), std::string(1234, 'x'));
    EXPECT_EQ(get_file_size(file), 1234u);
    // A missing file and an empty path give 0, not an error.
    EXPECT_EQ(get_file_size(path_to_utf8(dir.path() / "missing.exe")), 0u);
    EXPECT_EQ(get_file_size(""), 0u);
}

}  // namespace
}  // namespace kitbay
