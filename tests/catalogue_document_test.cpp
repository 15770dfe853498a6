/*
 * Checks the functions that read and change the catalogue's JSON document, and the size texts and
 * file sizes that go with it. Most tests parse a document from text, run one function on it and
 * compare the dumped result with the expected text, so the order of members counts as well as
 * their values. Refreshing sizes gets its file sizes through a function argument, which lets a
 * fixed map stand in for the disk. Only the last test touches real files. Documents of the wrong
 * shape must give an error.
 */
#include "catalogue/catalogue_document.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "server/system/utf8_path.h"
#include "support/accounts_fixture.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

namespace kitbay {
namespace {

using test::member_names;

struct MegabytesCase : test::CaseRow {
    std::uint64_t bytes;
    const char* expected;
};

class MegabytesText : public ::testing::TestWithParam<MegabytesCase> {};

// A tenth of a mebibyte is 104857.6 bytes, so the step from 0.0 to 0.1 lies at 52428.8: 52428
// rounds down and 52429 up. In the same way 99.95 mebibytes are 104805171.2 bytes, between the
// rows giving 99.9 and 100.0.
TEST_P(MegabytesText, RoundsToTheNearestTenth) { EXPECT_EQ(megabytes_text(GetParam().bytes), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, MegabytesText,
    ::testing::Values(MegabytesCase{"empty", 0, "0.0"},
                      MegabytesCase{"largest_rounding_down_to_zero", 52428, "0.0"},
                      MegabytesCase{"smallest_rounding_up_to_a_tenth", 52429, "0.1"},
                      MegabytesCase{"three_mebibytes", 3145728, "3.0"},
                      MegabytesCase{"one_byte_short_of_one", 1048575, "1.0"},
                      MegabytesCase{"one_and_a_half", 1572864, "1.5"},
                      MegabytesCase{"just_below_a_hundred", 104805171, "99.9"},
                      MegabytesCase{"rounds_up_to_a_hundred", 104805172, "100.0"},
                      MegabytesCase{"five_gibibytes", 5368709120ull, "5120.0"}),
    test::CaseName());

// Documents as compact JSON text; the fake file system knows a few paths.
struct RefreshCase : test::CaseRow {
    const char* document;
    // How many entries refresh_sizes must report as changed, not how many it looked at.
    std::size_t updated;
    const char* expected;  // the document afterwards; the same text when nothing changed
};

// Holds a file of size 0 on purpose: an empty file that exists must be told apart from a path that
// is not in the map.
const std::map<std::string, std::uint64_t> files_on_disk = {
    {"C:\\kits\\empty.exe", 0}, {"C:\\kits\\twelve.exe", 12}, {"C:\\kits\\nine.msi", 9}};

// Stands in for size_on_disk and keeps its contract: nullopt for a missing file, 0 for an empty
// one.
std::optional<std::uint64_t> fake_size(const std::string& path) {
    auto found = files_on_disk.find(path);
    if (found == files_on_disk.end()) return std::nullopt;
    return found->second;
}

class RefreshSizes : public ::testing::TestWithParam<RefreshCase> {};

// Both the count and the document are checked, so a change that goes uncounted fails, as does a
// count without a change.
TEST_P(RefreshSizes, CountsAndSetsTheSizesThatDiffer) {
    const RefreshCase& c = GetParam();
    ordered_json document = parse_json_text(c.document);
    EXPECT_EQ(refresh_sizes(document, fake_size), c.updated);
    // The expected text is parsed and dumped too, which evens out its spacing. Member order
    // survives the trip, and 12 and 12.0 still dump differently, so a needless rewrite of the
    // number would show.
    EXPECT_EQ(document.dump(), parse_json_text(c.expected).dump());
}

// A size is replaced when it is not a number equal to the one on disk. The text "12" is rewritten
// as 12 though it reads the same, while 12.0 equals 12 and stays. An entry without a size counts
// as 0: for an empty file nothing is added, but an explicit null there becomes 0. A size already
// present is changed in place, a new one goes last. Entries whose path is missing, empty, not text
// or not on disk are left alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshSizes,
    ::testing::Values(
        RefreshCase{"missing_file_keeps_its_size", R"({"software":[{"filePath":"C:\\kits\\gone.exe","fileSize":5}]})", 0,
                    R"({"software":[{"filePath":"C:\\kits\\gone.exe","fileSize":5}]})"},
        RefreshCase{"no_size_and_an_empty_file", R"({"software":[{"filePath":"C:\\kits\\empty.exe"}]})", 0,
                    R"({"software":[{"filePath":"C:\\kits\\empty.exe"}]})"},
        RefreshCase{"no_size_is_added_last", R"({"software":[{"filePath":"C:\\kits\\nine.msi","remark":"r"}]})", 1,
                    R"({"software":[{"filePath":"C:\\kits\\nine.msi","remark":"r","fileSize":9}]})"},
        RefreshCase{"right_size_as_text", R"({"software":[{"fileSize":"12","filePath":"C:\\kits\\twelve.exe"}]})", 1,
                    R"({"software":[{"fileSize":12,"filePath":"C:\\kits\\twelve.exe"}]})"},
        RefreshCase{"right_size_with_zero_fraction", R"({"software":[{"filePath":"C:\\kits\\twelve.exe","fileSize":12.0}]})",
                    0, R"({"software":[{"filePath":"C:\\kits\\twelve.exe","fileSize":12.0}]})"},
        RefreshCase{"size_with_a_fraction", R"({"software":[{"filePath":"C:\\kits\\twelve.exe","fileSize":12.5}]})", 1,
                    R"({"software":[{"filePath":"C:\\kits\\twelve.exe","fileSize":12}]})"},
        RefreshCase{"null_size_of_an_empty_file", R"({"software":[{"filePath":"C:\\kits\\empty.exe","fileSize":null}]})",
                    1, R"({"software":[{"filePath":"C:\\kits\\empty.exe","fileSize":0}]})"},
        RefreshCase{"negative_size", R"({"software":[{"filePath":"C:\\kits\\empty.exe","fileSize":-1}]})", 1,
                    R"({"software":[{"filePath":"C:\\kits\\empty.exe","fileSize":0}]})"},
        RefreshCase{"changed_size_stays_in_place", R"({"software":[{"id":"a","fileSize":3,"filePath":"C:\\kits\\nine.msi"}]})",
                    1, R"({"software":[{"id":"a","fileSize":9,"filePath":"C:\\kits\\nine.msi"}]})"},
        RefreshCase{"empty_path", R"({"software":[{"filePath":"","fileSize":1}]})", 0,
                    R"({"software":[{"filePath":"","fileSize":1}]})"},
        RefreshCase{"path_that_is_no_text", R"({"software":[{"filePath":7,"fileSize":1}]})", 0,
                    R"({"software":[{"filePath":7,"fileSize":1}]})"},
        RefreshCase{"no_path", R"({"software":[{"fileSize":1}]})", 0, R"({"software":[{"fileSize":1}]})"},
        RefreshCase{"no_software", R"({"categories":[{"id":"c"}]})", 0, R"({"categories":[{"id":"c"}]})"},
        RefreshCase{"unknown_members_kept_in_place",
                    R"({"z":1,"software":[{"x":[1],"filePath":"C:\\kits\\nine.msi","y":{}},{"filePath":"C:\\kits\\twelve.exe","fileSize":12}],"a":"b"})",
                    1,
                    R"({"z":1,"software":[{"x":[1],"filePath":"C:\\kits\\nine.msi","y":{},"fileSize":9},{"filePath":"C:\\kits\\twelve.exe","fileSize":12}],"a":"b"})"}),
    test::CaseName());

struct MalformedCase : test::CaseRow {
    const char* document;
    const char* error;
};

class RefreshSizesRefuses : public ::testing::TestWithParam<MalformedCase> {};

// The message is compared in full, so rewording it in the code means changing the rows too.
TEST_P(RefreshSizesRefuses, ADocumentOfTheWrongShape) {
    ordered_json document = parse_json_text(GetParam().document);
    try {
        refresh_sizes(document, fake_size);
        // Reached only when refresh_sizes returns normally. It records the failure without
        // throwing, so the handler below does not run for it.
        ADD_FAILURE() << "no error";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), GetParam().error);
    }
}

// A software member that is null is an error, while one that is absent is not (see no_software
// above). In the last row the valid first entry does not save the document from the number after
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, RefreshSizesRefuses,
    ::testing::Values(MalformedCase{"software_is_an_object", R"({"software":{}})", "数据文件中的 software 不是数组"},
                      MalformedCase{"software_is_null", R"({"software":null})", "数据文件中的 software 不是数组"},
                      MalformedCase{"entry_is_a_number", R"({"software":[{"filePath":"C:\\kits\\nine.msi"},5]})",
                                    "数据文件的 software 中有不是对象的条目"}),
    test::CaseName());

// The dump fixes the order too: categories come before software.
TEST(CatalogueDocument, ANewDocumentHoldsEmptyCategoriesThenEmptySoftware) {
    EXPECT_EQ(new_catalogue().dump(), R"({"categories":[],"software":[]})");
}

TEST(CatalogueDocument, AnEntryHoldsItsMembersInOrder) {
    CatalogueEntry entry{"s1", "c", "Setup", "1.0", "C:\\kits\\Setup.exe", 42, "exe", "2026-01-02", "r"};
    // The entry's members are filled by position, so reordering the fields of CatalogueEntry would
    // shift these values without a compile error where the types still fit.
    ordered_json json = entry_json(entry);
    EXPECT_EQ(member_names(json), (std::vector<std::string>{"id", "categoryId", "name", "version", "filePath",
                                                             "fileSize", "fileType", "addedDate", "remark"}));
    // The size must be stored as an unsigned number, not as text, which refresh_sizes would count
    // as different.
    EXPECT_TRUE(json["fileSize"].is_number_unsigned());
    EXPECT_EQ(json["filePath"], "C:\\kits\\Setup.exe");
}

struct AppendCase : test::CaseRow {
    const char* document;
    const char* expected;  // empty when the append must fail
};

class AppendEntry : public ::testing::TestWithParam<AppendCase> {};

// The other members keep their places. A document without software gets the array as its last
// member, and one whose software is not an array is refused.
TEST_P(AppendEntry, GoesAtTheEndOfSoftware) {
    ordered_json document = parse_json_text(GetParam().document);
    const std::string expected = GetParam().expected;
    if (expected.empty()) {
        EXPECT_THROW(append_entry(document, {{"id", "new"}}), std::runtime_error);
        return;
    }
    // The nested braces build the object {"id":"new"}; append_entry does not ask for the other
    // members of an entry.
    append_entry(document, {{"id", "new"}});
    EXPECT_EQ(document.dump(), parse_json_text(expected).dump());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AppendEntry,
    ::testing::Values(AppendCase{"after_the_others", R"({"software":[{"id":"old"}],"x":1})",
                                 R"({"software":[{"id":"old"},{"id":"new"}],"x":1})"},
                      AppendCase{"software_added_last", R"({"x":1,"categories":[]})",
                                 R"({"x":1,"categories":[],"software":[{"id":"new"}]})"},
                      AppendCase{"software_not_an_array", R"({"software":"none"})", ""}),
    test::CaseName());

// The file system's own answer, in a folder with a Chinese name.
TEST(SizeOnDisk, TellsNothingFromAnEmptyFile) {
    // Folder and file names are Chinese, so a path read in the system code page instead of UTF-8
    // could miss the files.
    test::TempDir folder("kitbay-大小");
    const std::filesystem::path empty = folder.path() / path_from_utf8("空.exe");
    const std::filesystem::path full = folder.path() / path_from_utf8("满.exe");
    test::write_file(empty, "");
    test::write_file(full, "12345");
    EXPECT_EQ(size_on_disk(folder.utf8() + "/空.exe"), std::optional<std::uint64_t>(0));
    EXPECT_EQ(size_on_disk(folder.utf8() + "/满.exe"), std::optional<std::uint64_t>(5));
    EXPECT_EQ(size_on_disk(folder.utf8() + "/无.exe"), std::nullopt);
    // A folder is not reported as missing, but the number it gives is left open.
    EXPECT_TRUE(size_on_disk(folder.utf8()).has_value());
    EXPECT_EQ(size_on_disk(""), std::nullopt);
}

}  // namespace
}  // namespace kitbay
