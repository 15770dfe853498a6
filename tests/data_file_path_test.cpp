/*
 * Checks two functions that work on path text: data_file_name_refusal, which says whether a data
 * file's name may be used, and opened_form, which gives the path with the parts removed that
 * Windows ignores. Both take the path style as an argument, so Windows and POSIX rules stand side
 * by side in the same tables. A refusal comes back as a message, empty when there is none;
 * verdict_of sorts it into one of three verdicts, and verdict_text turns the verdict into a word
 * for the failure output.
 */
#include "catalogue/data_files/data_file_path.h"

#include <gtest/gtest.h>

#include <string>

#include "support/case_names.h"

namespace kitbay {
namespace {

// Short names for the two styles keep each table row readable.
constexpr PathStyle windows = PathStyle::windows;
constexpr PathStyle posix = PathStyle::posix;

// Two kinds of refusal are kept apart, because a name that reaches one of the server's records
// gets a different message from one that is malformed.
enum class Verdict { usable, invalid, record };

// There is no default label, so a compiler that warns about unhandled enumerators will point here
// when a verdict is added.
const char* verdict_text(Verdict verdict) {
    switch (verdict) {
        case Verdict::usable: return "usable";
        case Verdict::invalid: return "invalid";
        case Verdict::record: return "record";
    }
    // Reached only by a value outside the enumerators; it gives the function a return on every
    // path.
    return "?";
}

Verdict verdict_of(std::string_view refusal) {
    // An empty message is the sign of acceptance, so it must be tested before the texts are
    // compared.
    if (refusal.empty()) return Verdict::usable;
    if (refusal == system_record_message) return Verdict::record;
    // An unknown message fails the test here, even in a row that expects invalid. EXPECT is used
    // because ASSERT would return without a value, which a function returning Verdict can't do.
    EXPECT_EQ(refusal, invalid_path_message);
    return Verdict::invalid;
}

struct NameCase : test::CaseRow {
    PathStyle style;
    // A std::string, so that the row with a NUL inside can pass its full length.
    std::string name;
    Verdict expected;
};

class DataFileNameRefusal : public ::testing::TestWithParam<NameCase> {};

TEST_P(DataFileNameRefusal, JudgesTheNameByItsText) {
    const NameCase& row = GetParam();
    const Verdict verdict = verdict_of(data_file_name_refusal(row.name, row.style));
    // Comparing words gives a readable failure. One side is made a std::string so that the
    // characters are compared; two char pointers would be compared by address.
    EXPECT_EQ(verdict_text(verdict), std::string(verdict_text(row.expected))) << "name: " << row.name;
}

// The length 8 counts the NUL: a, NUL, b, the dot and the four letters of json. Without it the
// string would end after "a" and the rows using it would test a harmless name.
const std::string nul_inside("a\0b.json", 8);

INSTANTIATE_TEST_SUITE_P(
    Cases, DataFileNameRefusal,
    ::testing::Values(
        NameCase{"windows_plain_name", windows, "app_data.json", Verdict::usable},
        NameCase{"windows_subfolder", windows, "backup\\app_data.json", Verdict::usable},
        NameCase{"windows_chinese_name", windows, "目录.json", Verdict::usable},
        NameCase{"windows_dots_inside", windows, "a..b.json", Verdict::usable},
        NameCase{"windows_climbing_in_and_back", windows, "sub\\..\\notes.txt", Verdict::usable},
        NameCase{"windows_record", windows, "users.json", Verdict::record},
        NameCase{"windows_record_upper_case", windows, "USERS.JSON", Verdict::record},
        NameCase{"windows_log_record", windows, "Operation_Logs.json", Verdict::record},
        NameCase{"windows_record_dot_slash", windows, "./users.json", Verdict::record},
        NameCase{"windows_record_through_subfolder", windows, "sub\\..\\USERS.JSON", Verdict::record},
        NameCase{"windows_record_trailing_dot", windows, "users.json.", Verdict::record},
        NameCase{"windows_record_trailing_space", windows, "users.json ", Verdict::record},
        NameCase{"windows_record_data_stream", windows, "users.json::$DATA", Verdict::record},
        NameCase{"windows_record_named_stream", windows, "operation_logs.json:hidden", Verdict::record},
        NameCase{"windows_first_password", windows, "First_Password.txt", Verdict::record},
        NameCase{"windows_first_password_stream", windows, "first_password.txt::$DATA", Verdict::record},
        NameCase{"windows_record_in_subfolder_is_not_one", windows, "sub\\users.json", Verdict::usable},
        NameCase{"windows_set_aside_accounts", windows, "users.json.unreadable-20240102-030405", Verdict::record},
        NameCase{"windows_set_aside_log_upper_case", windows, "OPERATION_LOGS.JSON.UNREADABLE-20240102-030405-2",
                 Verdict::record},
        NameCase{"windows_set_aside_with_stream", windows, "users.json.unreadable-1:x", Verdict::record},
        NameCase{"windows_other_suffix_is_no_record", windows, "users.json.bak", Verdict::usable},
        NameCase{"windows_climbing_out_is_judged_on_disk", windows, "..\\users.json", Verdict::usable},
        NameCase{"windows_absolute", windows, "C:\\Windows\\win.ini", Verdict::invalid},
        NameCase{"windows_absolute_slashes", windows, "C:/Windows/win.ini", Verdict::invalid},
        NameCase{"windows_root_relative", windows, "\\Windows\\win.ini", Verdict::invalid},
        NameCase{"windows_drive_relative", windows, "C:users.json", Verdict::invalid},
        NameCase{"windows_bare_drive", windows, "D:", Verdict::invalid},
        NameCase{"windows_unc", windows, "\\\\server\\share\\a.json", Verdict::invalid},
        NameCase{"windows_unc_slashes", windows, "//server/share/a.json", Verdict::invalid},
        NameCase{"windows_long_path_prefix", windows, "\\\\?\\C:\\a.json", Verdict::invalid},
        NameCase{"windows_device_namespace", windows, "\\\\.\\PhysicalDrive0", Verdict::invalid},
        NameCase{"windows_nt_namespace", windows, "\\??\\UNC\\server\\share", Verdict::invalid},
        NameCase{"windows_device_name", windows, "CON", Verdict::invalid},
        NameCase{"windows_device_with_extension", windows, "nul.json", Verdict::invalid},
        NameCase{"windows_device_in_subfolder", windows, "sub\\com1.txt", Verdict::invalid},
        NameCase{"windows_device_as_folder", windows, "lpt9\\a.json", Verdict::invalid},
        NameCase{"windows_device_with_stream", windows, "aux:x", Verdict::invalid},
        NameCase{"windows_stream", windows, "notes.txt:secret", Verdict::invalid},
        NameCase{"windows_trailing_dot", windows, "notes.txt.", Verdict::invalid},
        NameCase{"windows_trailing_space_on_folder", windows, "sub \\notes.txt", Verdict::invalid},
        NameCase{"windows_three_dots", windows, "...\\notes.txt", Verdict::invalid},
        NameCase{"windows_wildcard", windows, "note*.txt", Verdict::invalid},
        NameCase{"windows_control_character", windows, "a\tb.txt", Verdict::invalid},
        NameCase{"windows_nul", windows, nul_inside, Verdict::invalid},
        // The server's temporary files: a start would remove a data file of that form.
        NameCase{"windows_server_temp_name", windows, ".kitbay-tmp-1-1", Verdict::invalid},
        NameCase{"windows_server_temp_name_upper_case", windows, ".KITBAY-TMP-1-1", Verdict::invalid},
        NameCase{"windows_server_temp_name_in_subfolder", windows, "uploads\\.kitbay-tmp-7-2", Verdict::invalid},
        NameCase{"windows_server_temp_name_as_folder", windows, ".kitbay-tmp-7-2/a.json", Verdict::invalid},
        NameCase{"windows_old_temporary_form", windows, "x.tmp-123", Verdict::usable},
        NameCase{"windows_hidden_name", windows, ".notes.txt", Verdict::usable},
        NameCase{"posix_plain_name", posix, "app_data.json", Verdict::usable},
        NameCase{"posix_record", posix, "users.json", Verdict::record},
        NameCase{"posix_record_any_case", posix, "Users.Json", Verdict::record},
        NameCase{"posix_first_password", posix, "first_password.txt", Verdict::record},
        NameCase{"posix_record_through_subfolder", posix, "a/b/../../operation_logs.json", Verdict::record},
        NameCase{"posix_set_aside_accounts", posix, "users.json.unreadable-20240102-030405", Verdict::record},
        NameCase{"posix_set_aside_log", posix, "./Operation_Logs.json.unreadable-20240102-030405", Verdict::record},
        NameCase{"posix_unreadable_without_stamp_dash_is_no_record", posix, "users.json.unreadable", Verdict::usable},
        NameCase{"posix_backslash_is_a_character", posix, "sub\\..\\users.json", Verdict::usable},
        NameCase{"posix_trailing_dot_is_another_file", posix, "users.json.", Verdict::usable},
        NameCase{"posix_colon_is_a_character", posix, "a:b.json", Verdict::usable},
        NameCase{"posix_absolute", posix, "/etc/passwd", Verdict::invalid},
        NameCase{"posix_climbing_out_is_judged_on_disk", posix, "../users.json", Verdict::usable},
        NameCase{"posix_nul", posix, nul_inside, Verdict::invalid},
        NameCase{"posix_server_temp_name", posix, ".kitbay-tmp-1-1", Verdict::invalid},
        NameCase{"posix_server_temp_name_any_case", posix, ".Kitbay-Tmp-1-1", Verdict::invalid},
        NameCase{"posix_server_temp_name_in_subfolder", posix, "uploads/.kitbay-tmp-1-1", Verdict::invalid},
        NameCase{"posix_old_temporary_form", posix, "x.tmp-123", Verdict::usable},
        NameCase{"posix_hidden_name", posix, ".notes.txt", Verdict::usable}),
    test::CaseName());

// One path before and after; a row where both are equal states that nothing may be removed.
struct OpenedCase : test::CaseRow {
    PathStyle style;
    std::string path;
    std::string expected;
};

class OpenedForm : public ::testing::TestWithParam<OpenedCase> {};

TEST_P(OpenedForm, DropsWhatWindowsDrops) {
    const OpenedCase& row = GetParam();
    // The result is compared as plain text, so a changed separator or letter case would fail as
    // well.
    EXPECT_EQ(opened_form(row.path, row.style), row.expected);
}

// Trailing dots and spaces go in any mixture: "users.json. ." loses a dot, a space and a dot. The
// components "." and ".." end in dots too but must stay, or the path would lead elsewhere. The
// colon after the drive letter stays while the stream suffix ::$DATA goes. On POSIX the same
// trailing characters are part of the name, so the path comes back unchanged.
INSTANTIATE_TEST_SUITE_P(
    Cases, OpenedForm,
    ::testing::Values(OpenedCase{"windows_plain", windows, "C:\\app\\data\\a.json", "C:\\app\\data\\a.json"},
                      OpenedCase{"windows_stream", windows, "C:\\data\\users.json::$DATA", "C:\\data\\users.json"},
                      OpenedCase{"windows_trailing_dots_spaces", windows, "data\\users.json. .", "data\\users.json"},
                      OpenedCase{"windows_dot_components_kept", windows, ".\\sub\\..\\a", ".\\sub\\..\\a"},
                      OpenedCase{"windows_separators_kept", windows, "C:/data\\a. ", "C:/data\\a"},
                      OpenedCase{"posix_unchanged", posix, "/data/users.json. ", "/data/users.json. "}),
    test::CaseName());

}  // namespace
}  // namespace kitbay
