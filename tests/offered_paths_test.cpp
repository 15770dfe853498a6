// What the download and icon routes may hand out: exactly the paths of the
// catalogue's entries, as the document on disk holds them now.
#include "catalogue/offered_paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "catalogue/catalogue_document.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

const std::string listed_document = R"({"categories":[],"software":[
  {"id":"1","filePath":"C:\\kits\\Setup.exe"},
  {"id":"2","filePath":"D:\\安装包\\微信 安装.exe"},
  "not an entry",
  {"id":"3","filePath":42},
  {"id":"4"},
  {"id":"5","filePath":"C:\\kits\\Setup.exe"}]})";

struct AskCase : CaseRow {
    const char* path;
    bool offered;
};

class OfferedPathsAsked : public ::testing::TestWithParam<AskCase> {};

TEST_P(OfferedPathsAsked, OffersExactlyTheEntriesFilePaths) {
    TempDir app;
    const AppPaths paths = app_paths_in(app.utf8());
    write_file(app.path() / "data" / catalogue_file, listed_document);
    OfferedPaths offered;
    EXPECT_EQ(offered.offers(paths, GetParam().path), GetParam().offered);
    // Asked again from the copy, the answer is the same.
    EXPECT_EQ(offered.offers(paths, GetParam().path), GetParam().offered);
}

INSTANTIATE_TEST_SUITE_P(Cases, OfferedPathsAsked,
                         ::testing::Values(AskCase{"listed", "C:\\kits\\Setup.exe", true},
                                           AskCase{"listed_chinese", "D:\\安装包\\微信 安装.exe", true},
                                           AskCase{"other_letter_case", "c:\\kits\\setup.exe", false},
                                           AskCase{"a_prefix_of_a_listed_one", "C:\\kits\\Setup.ex", false},
                                           AskCase{"a_number_is_no_path", "42", false},
                                           AskCase{"the_accounts_file", "data/users.json", false},
                                           AskCase{"empty", "", false}),
                         CaseName());

TEST(OfferedPaths, SeesTheDocumentAsItWasChangedOnDisk) {
    TempDir app;
    const AppPaths paths = app_paths_in(app.utf8());
    const fs::path document = app.path() / "data" / catalogue_file;
    write_file(document, R"({"software":[{"filePath":"C:\\old.exe"}]})");
    OfferedPaths offered;
    EXPECT_TRUE(offered.offers(paths, "C:\\old.exe"));
    // An administrator edits the file by hand while the server runs.
    write_file(document, R"({"software":[{"filePath":"C:\\newer.exe"}]})");
    EXPECT_FALSE(offered.offers(paths, "C:\\old.exe"));
    EXPECT_TRUE(offered.offers(paths, "C:\\newer.exe"));
}

TEST(OfferedPaths, AMissingOrDamagedDocumentOffersNothingUntilMended) {
    TempDir app;
    const AppPaths paths = app_paths_in(app.utf8());
    const fs::path document = app.path() / "data" / catalogue_file;
    OfferedPaths offered;
    EXPECT_FALSE(offered.offers(paths, "C:\\a.exe")) << "no document";
    write_file(document, R"({"software":[{"filePath":"C:\\a.exe"}]})");
    EXPECT_TRUE(offered.offers(paths, "C:\\a.exe"));
    for (const char* damaged : {R"({"software":[{"filePath":"C:\\a.exe"})", R"([{"filePath":"C:\\a.exe"}])",
                                R"({"software":{"filePath":"C:\\a.exe"}})"}) {
        write_file(document, damaged);
        EXPECT_FALSE(offered.offers(paths, "C:\\a.exe")) << damaged;
    }
    fs::remove(document);
    EXPECT_FALSE(offered.offers(paths, "C:\\a.exe")) << "removed";
    write_file(document, R"({"software":[{"filePath":"C:\\a.exe"}]})");
    EXPECT_TRUE(offered.offers(paths, "C:\\a.exe")) << "mended";
}

// A file system with coarse times (FAT32 keeps two seconds) may give a
// rewritten document of the same size the same stamp: the server's own
// writes are therefore never judged by the stamp.
TEST(OfferedPaths, AfterTheServersOwnWriteReadsAfreshWhateverTheStamp) {
    TempDir app;
    const AppPaths paths = app_paths_in(app.utf8());
    const fs::path document = app.path() / "data" / catalogue_file;
    write_file(document, R"({"software":[{"filePath":"C:\\one.exe"}]})");
    const fs::file_time_type written = fs::last_write_time(document);
    OfferedPaths offered;
    ASSERT_TRUE(offered.offers(paths, "C:\\one.exe"));
    write_file(document, R"({"software":[{"filePath":"C:\\two.exe"}]})");
    fs::last_write_time(document, written);
    offered.forget();
    EXPECT_TRUE(offered.offers(paths, "C:\\two.exe"));
    EXPECT_FALSE(offered.offers(paths, "C:\\one.exe"));
}

}  // namespace
}  // namespace kitbay::test
