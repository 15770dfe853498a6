/*
 * Checks the steps that turn a path sent by a client into a name to store on disk. plain_file_name
 * cuts off the folders, safe_file_name cleans what is left, and choose_stored_name adds a counter
 * when the upload folder already holds that name. file_extension, lower_case_ascii and
 * is_installer_extension, used in that order, tell whether a name is an installer's. Tables of
 * rows feed the parameterized tests, and the rows for safe_file_name run through three of them,
 * the last one against the real file system.
 */
#include "catalogue/files/file_kind.h"
#include "catalogue/files/file_names.h"
#include "server/text/ascii_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "server/system/utf8_path.h"
#include "server/text/unicode_text.h"
#include "support/case_names.h"
#include "support/temp_dir.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// The count is of pieces, not bytes: repeat("软", 83) is 249 bytes long. The fill constructor of
// std::string repeats a single char, so it cannot do this for a character of several bytes.
std::string repeat(const std::string& piece, std::size_t times) {
    std::string text;
    for (std::size_t i = 0; i < times; ++i) text += piece;
    return text;
}

// Rows for plain_file_name, safe_file_name and file_extension. The input is a std::string because
// one row holds a NUL, where a C string would end.
struct NameCase : test::CaseRow {
    std::string input;
    std::string expected;
};

class PlainFileName : public ::testing::TestWithParam<NameCase> {};

// Slash and backslash both separate folders, on every system, so a Windows path is also reduced on
// a Linux server. A lone ".." comes through unchanged; it is safe_file_name that empties it.
TEST_P(PlainFileName, DropsEveryFolder) { EXPECT_EQ(plain_file_name(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(
    Cases, PlainFileName,
    ::testing::Values(NameCase{"bare_name", "Setup.EXE", "Setup.EXE"},
                      NameCase{"windows_path", "C:\\Users\\x\\setup.exe", "setup.exe"},
                      NameCase{"posix_path", "/home/x/tool.deb", "tool.deb"},
                      NameCase{"climbing_path", "a/../b.exe", "b.exe"},
                      NameCase{"mixed_separators", "a\\b/c\\d.msi", "d.msi"},
                      NameCase{"chinese_folders", "D:\\软件\\微信安装包.exe", "微信安装包.exe"},
                      NameCase{"dot_dot_alone", "..", ".."},
                      NameCase{"ends_in_separator", "folder/", ""},
                      NameCase{"empty", "", ""}),
    test::CaseName());

// A Windows device name is reserved in any letter case and whatever follows its first dot, so
// "Com1.tar.gz" gets an underscore in front. Spaces before that dot do not free it ("nul .exe"),
// but a longer word does ("console.exe", "com10.exe").
class SafeFileName : public ::testing::TestWithParam<NameCase> {};

// Each refused character, control character or invalid byte becomes one underscore, so the three
// bytes of an encoded surrogate give three. Dots and spaces at the end are cut, not replaced:
// "setup.exe?." ends as "setup.exe_", and a name made of nothing else ends up empty.
TEST_P(SafeFileName, GivesTheExpectedName) { EXPECT_EQ(safe_file_name(GetParam().input), GetParam().expected); }

// These rules must hold for every row, whatever its expected name, so a new row is checked against
// them too.
TEST_P(SafeFileName, GivesAValidShortStableName) {
    const std::string safe = safe_file_name(GetParam().input);
    EXPECT_LE(safe.size(), 255u);
    EXPECT_TRUE(is_well_formed_utf8(safe));
    EXPECT_EQ(safe.find_first_of("<>:\"/\\|?*\r\n\t"), std::string::npos) << safe;
    if (!safe.empty()) {
        // The last byte may be neither a dot nor a space: Windows drops those from the end of a
        // name, and the file would then lie under another name than the one returned.
        EXPECT_EQ(safe.find_last_not_of(". "), safe.size() - 1) << safe;
    }
    EXPECT_EQ(safe_file_name(safe), safe);  // cleaning twice changes nothing
}

// The real file system takes the name and lists it back unchanged (under Wine,
// Windows' own rules on devices, trailing dots and length apply).
TEST_P(SafeFileName, CanBeCreatedAndListedBack) {
    const std::string safe = safe_file_name(GetParam().input);
    // An empty name joined to the folder would give the folder itself, which cannot be written as
    // a file.
    if (safe.empty()) return;
    TempDir folder{"kitbay-名称-测试"};
    write_file(folder.path() / path_from_utf8(safe), "installer");
    std::vector<std::string> listed;
    for (const auto& entry : fs::directory_iterator(folder.path())) listed.push_back(path_to_utf8(entry.path().filename()));
    // Comparing the whole listing shows that the name came back byte for byte and that nothing
    // else was created. On NTFS a colon left in the name would open a stream of "setup.exe" and so
    // list a different name.
    EXPECT_EQ(listed, std::vector<std::string>{safe});
    EXPECT_EQ(test::read_file(folder.path() / path_from_utf8(safe)), "installer");
}

const std::string long_chinese_stem = repeat("软", 200);  // 600 bytes
const std::string emoji = "\xF0\x9F\x98\x80";            // two UTF-16 code units

// The limit is 255 bytes, not characters. The last extension is kept and the stem is cut at a
// whole character: ".exe" leaves 251 bytes, room for 83 three-byte characters (249 bytes), and
// ".msi" leaves room for 62 four-byte emoji (248 bytes). Where the extension itself is too long,
// the end of the name is cut: "a." and 253 letters make 255. The underscore before a device name
// counts as well, so "_con." leaves room for 250.
INSTANTIATE_TEST_SUITE_P(
    Cases, SafeFileName,
    ::testing::Values(
        NameCase{"plain_ascii", "Setup.EXE", "Setup.EXE"},
        NameCase{"chinese_with_spaces", "微信安装包 v3.9.exe", "微信安装包 v3.9.exe"},
        NameCase{"leading_space_kept", " setup.exe", " setup.exe"},
        NameCase{"quotes_and_pipes", "a\"b|c.exe", "a_b_c.exe"},
        NameCase{"every_refused_character", "<>:\"/\\|?*.exe", "_________.exe"},
        NameCase{"stream_colon", "setup.exe:hidden", "setup.exe_hidden"},
        NameCase{"cr_lf", "setup\r\n.exe", "setup__.exe"},
        NameCase{"nul_byte", std::string("a\0b.exe", 7), "a_b.exe"},
        NameCase{"tab_and_delete", "a\t\x7F" "b.exe", "a__b.exe"},
        NameCase{"trailing_dots_and_spaces", "setup.exe. . ", "setup.exe"},
        NameCase{"trailing_refused_then_dot", "setup.exe?.", "setup.exe_"},
        NameCase{"invalid_utf8_bytes", "\xFFsetup\xC3.exe", "_setup_.exe"},
        NameCase{"overlong_utf8", "\xC0\xAE\xC0\xAE.exe", "____.exe"},
        NameCase{"surrogate_utf8", "\xED\xA0\x80.exe", "___.exe"},
        NameCase{"cut_off_chinese", "软\xE4\xBB", "软__"},
        NameCase{"reserved_con", "con", "_con"},
        NameCase{"reserved_con_exe", "con.exe", "_con.exe"},
        NameCase{"reserved_upper_con", "CON.EXE", "_CON.EXE"},
        NameCase{"reserved_prn", "Prn.msi", "_Prn.msi"},
        NameCase{"reserved_aux", "aux", "_aux"},
        NameCase{"reserved_nul", "NUL.zip", "_NUL.zip"},
        NameCase{"reserved_com1_two_extensions", "Com1.tar.gz", "_Com1.tar.gz"},
        NameCase{"reserved_com9", "COM9.exe", "_COM9.exe"},
        NameCase{"reserved_lpt1", "lpt1", "_lpt1"},
        NameCase{"reserved_lpt9", "LpT9.7z", "_LpT9.7z"},
        NameCase{"reserved_with_trailing_dot", "nul.", "_nul"},
        NameCase{"reserved_before_spaced_dot", "nul .exe", "_nul .exe"},
        NameCase{"reserved_superscript_com", "COM\xC2\xB9.exe", "_COM\xC2\xB9.exe"},
        NameCase{"reserved_console_input", "CONIN$.exe", "_CONIN$.exe"},
        NameCase{"not_reserved_console", "console.exe", "console.exe"},
        NameCase{"not_reserved_com10", "com10.exe", "com10.exe"},
        NameCase{"not_reserved_lpt", "lpt.exe", "lpt.exe"},
        NameCase{"not_reserved_inside", "xcon.exe", "xcon.exe"},
        NameCase{"exactly_255_bytes", repeat("a", 251) + ".exe", repeat("a", 251) + ".exe"},
        NameCase{"over_long_ascii", repeat("a", 300) + ".exe", repeat("a", 251) + ".exe"},
        NameCase{"over_long_chinese", long_chinese_stem + ".exe", repeat("软", 83) + ".exe"},
        NameCase{"over_long_emoji", repeat(emoji, 100) + ".msi", repeat(emoji, 62) + ".msi"},
        NameCase{"over_long_with_two_dots", repeat("b", 300) + ".x64.exe", repeat("b", 251) + ".exe"},
        NameCase{"over_long_extension", "a." + repeat("x", 300), "a." + repeat("x", 253)},
        NameCase{"over_long_reserved", "con." + repeat("x", 300), "_con." + repeat("x", 250)},
        NameCase{"only_extension", ".exe", ".exe"},
        NameCase{"left_empty_dot_dot", "..", ""},
        NameCase{"left_empty_dots", "...", ""},
        NameCase{"left_empty_spaces", "   ", ""},
        NameCase{"left_empty_dots_and_spaces", " . . ", ""},
        NameCase{"left_empty", "", ""}),
    test::CaseName());

TEST(SafeFileName, AnOverLongChineseNameKeepsItsExtensionAndWholeCharacters) {
    const std::string safe = safe_file_name(long_chinese_stem + ".exe");
    EXPECT_EQ(file_extension(safe), ".exe");
    EXPECT_TRUE(is_well_formed_utf8(safe));
    // 249 bytes of stem and 4 of extension make 253. The two bytes left under the limit cannot
    // hold another three-byte character.
    EXPECT_EQ(safe.size(), 83u * 3 + 4);
    // rfind from position 0 can match only at the start, so this is a test for a prefix.
    EXPECT_EQ(long_chinese_stem.rfind(safe.substr(0, safe.size() - 4), 0), 0u);  // the stem's beginning
}

// The order matters: cleaning turns separators into underscores, so a path cleaned first would
// keep its folders as part of one long name, and "CON" would no longer stand at the front to be
// recognised.
TEST(FileNames, TheClientsPathIsReducedThenCleaned) {
    EXPECT_EQ(safe_file_name(plain_file_name("C:\\Users\\x\\..\\CON.exe")), "_CON.exe");
    EXPECT_EQ(safe_file_name(plain_file_name("a/../")), "");
    EXPECT_EQ(safe_file_name(plain_file_name("a\\..")), "");
}

class FileExtension : public ::testing::TestWithParam<NameCase> {};

// Unlike get_file_type, file_extension keeps the dot and the letter case. Dots at the very start
// of a name begin no extension, so "..exe" has none while "a..exe" has ".exe", and "name." gives
// the lone dot.
TEST_P(FileExtension, IsTakenFromTheLastComponent) {
    EXPECT_EQ(file_extension(GetParam().input), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, FileExtension,
                         ::testing::Values(NameCase{"lower_case", "setup.exe", ".exe"},
                                           NameCase{"letter_case_kept", "Setup.EXE", ".EXE"},
                                           NameCase{"several_dots", "tool.x64.exe", ".exe"},
                                           NameCase{"double_extension", "archive.tar.gz", ".gz"},
                                           NameCase{"chinese_name", "微信.7z", ".7z"},
                                           NameCase{"inner_dot_dot", "a..exe", ".exe"},
                                           NameCase{"only_extension", ".exe", ""},
                                           NameCase{"dots_before_extension", "..exe", ""},
                                           NameCase{"ends_in_dot", "name.", "."},
                                           NameCase{"no_dot", "README", ""},
                                           NameCase{"single_dot", ".", ""},
                                           NameCase{"dot_dot", "..", ""},
                                           NameCase{"empty", "", ""},
                                           NameCase{"dotted_folder_windows", "C:\\v1.2\\setup", ""},
                                           NameCase{"dotted_folder_posix", "/opt/x.d/setup", ""},
                                           NameCase{"file_in_dotted_folder", "x.d\\setup.msi", ".msi"}),
                         test::CaseName());

// The extension is passed on exactly as written here, dot included; some rows are deliberately not
// in the form the function expects.
struct InstallerCase : test::CaseRow {
    std::string lower_extension;
    bool installer;
};

class IsInstallerExtension : public ::testing::TestWithParam<InstallerCase> {};

// The match is exact, so callers must lower the case first and keep the dot: ".EXE" and "exe" are
// both turned down.
TEST_P(IsInstallerExtension, KnowsTheElevenExtensions) {
    EXPECT_EQ(is_installer_extension(GetParam().lower_extension), GetParam().installer);
}

INSTANTIATE_TEST_SUITE_P(Cases, IsInstallerExtension,
                         ::testing::Values(InstallerCase{"exe", ".exe", true}, InstallerCase{"msi", ".msi", true},
                                           InstallerCase{"bat", ".bat", true}, InstallerCase{"zip", ".zip", true},
                                           InstallerCase{"seven_z", ".7z", true}, InstallerCase{"rar", ".rar", true},
                                           InstallerCase{"dmg", ".dmg", true}, InstallerCase{"pkg", ".pkg", true},
                                           InstallerCase{"deb", ".deb", true}, InstallerCase{"rpm", ".rpm", true},
                                           InstallerCase{"apk", ".apk", true},
                                           InstallerCase{"upper_case_is_not_lowered_here", ".EXE", false},
                                           InstallerCase{"without_dot", "exe", false},
                                           InstallerCase{"text_file", ".txt", false},
                                           InstallerCase{"double_extension_end", ".gz", false},
                                           InstallerCase{"lone_dot", ".", false},
                                           InstallerCase{"none", "", false}),
                         test::CaseName());

TEST(FileNames, AnUpperCaseInstallerCountsOnceLowered) {
    EXPECT_TRUE(is_installer_extension(lower_case_ascii(file_extension("SETUP.EXE"))));
    EXPECT_TRUE(is_installer_extension(lower_case_ascii(file_extension("Tool.Exe"))));
    // Only ASCII letters are lowered; the bytes of the Chinese characters stay as they are.
    EXPECT_EQ(lower_case_ascii("软件.ZIP"), "软件.zip");
}

// The files and folders are what the upload folder holds before the incoming name is tried.
struct CollisionCase : test::CaseRow {
    std::vector<std::string> files;
    std::vector<std::string> folders;
    std::string incoming;
    std::string stored;
};

class StoredName : public ::testing::TestWithParam<CollisionCase> {
protected:
    // GoogleTest builds a new fixture object for each row, so no row sees the files of another.
    TempDir uploads{"kitbay-上传-测试"};
};

TEST_P(StoredName, IsTheFirstFreeCandidate) {
    // The names go through path_from_utf8 because on Windows a path made from a plain std::string
    // is read in the system's code page, not as UTF-8.
    for (const auto& name : GetParam().files) write_file(uploads.path() / path_from_utf8(name), "x");
    for (const auto& name : GetParam().folders) fs::create_directory(uploads.path() / path_from_utf8(name));
    EXPECT_EQ(choose_stored_name(uploads.path(), GetParam().incoming), GetParam().stored);
}

// A free name is kept as it came, but a taken one gets a counter before its last extension, and
// that extension is lowered: a second "Setup.EXE" becomes "Setup_1.exe". Counting starts at 1 each
// time, so a gap is filled before higher numbers are used. A folder blocks a name just as a file
// does: with "a.msi" a file and "a_1.msi" a folder, the result is "a_2.msi".
INSTANTIATE_TEST_SUITE_P(
    Cases, StoredName,
    ::testing::Values(
        CollisionCase{"nothing_there", {}, {}, "Setup.EXE", "Setup.EXE"},
        CollisionCase{"others_there", {"other.exe", "Setup.msi"}, {}, "Setup.exe", "Setup.exe"},
        CollisionCase{"second_upper_case_upload", {"Setup.EXE"}, {}, "Setup.EXE", "Setup_1.exe"},
        CollisionCase{"third_upload", {"Setup.exe", "Setup_1.exe"}, {}, "Setup.exe", "Setup_2.exe"},
        CollisionCase{"gap_filled_first", {"Setup.EXE", "Setup_2.exe"}, {}, "Setup.EXE", "Setup_1.exe"},
        CollisionCase{"several_dots", {"tool.x64.exe"}, {}, "tool.x64.exe", "tool.x64_1.exe"},
        CollisionCase{"stem_case_kept", {"MyApp.Msi"}, {}, "MyApp.Msi", "MyApp_1.msi"},
        CollisionCase{"chinese_name", {"微信安装包.exe", "微信安装包_1.exe"}, {}, "微信安装包.exe", "微信安装包_2.exe"},
        CollisionCase{"folder_of_the_name", {}, {"Setup.exe"}, "Setup.exe", "Setup_1.exe"},
        CollisionCase{"folder_of_a_candidate", {"a.msi"}, {"a_1.msi"}, "a.msi", "a_2.msi"},
        CollisionCase{"counter_past_nine", {"s.zip", "s_1.zip", "s_2.zip", "s_3.zip", "s_4.zip", "s_5.zip",
                                            "s_6.zip", "s_7.zip", "s_8.zip", "s_9.zip"},
                      {}, "s.zip", "s_10.zip"},
        CollisionCase{"without_extension", {"README"}, {}, "README", "README_1"}),
    test::CaseName());

}  // namespace
}  // namespace kitbay
