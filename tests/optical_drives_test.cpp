// Optical drives: the records listed, the drive chosen by its index, and the
// staging of files for the burn.
#include "desktop/optical_drives.h"

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/recording_desktop.h"

namespace kitbay::test {
namespace {

// C is left out because its type is not drive_cdrom, and E comes before G although it was added
// later. E has neither label nor disc space, so its name falls back to the letter and its sizes to
// 0.
TEST(OpticalDriveRecords, CdromDrivesInLetterOrderWithNameAndMedia) {
    RecordingDesktop desktop;
    desktop.drives['C'] = {3, "System", DiskSpace{10, 20}};
    desktop.drives['G'] = {drive_cdrom, "安装盘", DiskSpace{0, 700}};
    desktop.drives['E'] = {drive_cdrom, std::nullopt, std::nullopt};
    const ordered_json drives = optical_drive_records(desktop);
    EXPECT_EQ(drives, parse_json_text(
              R"([{"letter":"E","path":"E:\\","name":"E盘","has_media":false,"free_space":0,"total_space":0,)"
              R"("volume_label":"","type":"DVD/CD 驱动器"},)"
              R"({"letter":"G","path":"G:\\","name":"安装盘","has_media":true,"free_space":0,"total_space":700,)"
              R"("volume_label":"","type":"DVD/CD 驱动器"}])"));
}

TEST(OpticalDriveRecords, LetterWhoseTypeFailsIsLeftOut) {
    RecordingDesktop desktop;
    desktop.drives['E'] = {drive_cdrom, std::nullopt, std::nullopt};
    desktop.drives['G'] = {drive_cdrom, std::nullopt, std::nullopt};
    desktop.fail_at = 5;  // GetDriveTypeW("E:\")
    const ordered_json drives = optical_drive_records(desktop);
    // The failed query costs only E its record; the listing goes on and still reaches G.
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0]["letter"], "G");
}

TEST(OpticalDriveRecords, EmptyDiscHasNoMedia) {
    RecordingDesktop desktop;
    // A disc that reports a total size of 0 counts as no media, the same as one that reports no
    // space at all. An empty label likewise falls back to the letter's name.
    desktop.drives['E'] = {drive_cdrom, "", DiskSpace{0, 0}};
    const MediaState media = check_media(desktop, 'E');
    EXPECT_FALSE(media.has_media);
    EXPECT_EQ(get_drive_name(desktop, 'E'), "E盘");
}

struct DriveIndexCase : CaseRow {
    std::vector<char> letters;
    std::int64_t drive_idx;
    char chosen;  // 0: none; '!' out of range
};

class ChosenDrive : public ::testing::TestWithParam<DriveIndexCase> {};

// Negative indexes count from the end: with E and G, -1 gives G and -2 gives E. The two ends
// differ: 2 is past the end and gives 0, while -3 throws. With no drives the answer is 0 even for
// -1.
TEST_P(ChosenDrive, PositionInLetterOrderNegativeFromTheEnd) {
    const DriveIndexCase& row = GetParam();
    if (row.chosen == '!') {
        EXPECT_THROW(chosen_drive(row.letters, row.drive_idx), std::out_of_range);
        return;
    }
    EXPECT_EQ(chosen_drive(row.letters, row.drive_idx), row.chosen);
}

INSTANTIATE_TEST_SUITE_P(Cases, ChosenDrive,
                         ::testing::Values(DriveIndexCase{{"first"}, {'E', 'G'}, 0, 'E'},
                                           DriveIndexCase{{"second"}, {'E', 'G'}, 1, 'G'},
                                           DriveIndexCase{{"past_the_end"}, {'E', 'G'}, 2, 0},
                                           DriveIndexCase{{"no_drive"}, {}, 0, 0},
                                           DriveIndexCase{{"no_drive_negative"}, {}, -1, 0},
                                           DriveIndexCase{{"last"}, {'E', 'G'}, -1, 'G'},
                                           DriveIndexCase{{"minus_count"}, {'E', 'G'}, -2, 'E'},
                                           DriveIndexCase{{"below_minus_count"}, {'E', 'G'}, -3, '!'}),
                         CaseName());

const std::string temp = R"(C:\users\li\Temp)";
// The folder expected when TEMP is set to the value above. The number in its name has to come out
// the same on every run for the copies to compare equal.
const std::string staging = R"(C:\users\li\Temp\burn_files_1700000000)";

// started is the returned result, while drive_opened says whether the shell was called at all.
// They differ when the shell is called but refuses.
struct BurnCase : CaseRow {
    std::vector<std::string> paths;
    bool temp_set;
    std::intptr_t shell_result;
    bool started;
    std::vector<std::pair<std::string, std::string>> copies;
    bool drive_opened;
};

class BurnStaging : public ::testing::TestWithParam<BurnCase> {};

TEST_P(BurnStaging, CopiesUnderBaseNamesThenOpensTheDrive) {
    const BurnCase& row = GetParam();
    RecordingDesktop desktop;
    // Only these paths exist on the recording desktop, so D:\gone.exe in the cases below is a
    // missing file. Two files share the base name a.exe.
    desktop.files = {R"(D:\pkg\a.exe)", R"(D:\other\a.exe)", R"(D:\pkg\b.msi)"};
    desktop.folders = {R"(D:\pkg\tools)"};
    if (row.temp_set) desktop.env["TEMP"] = temp;
    desktop.shell_result = row.shell_result;

    EXPECT_EQ(trigger_burn_wizard(desktop, 'E', row.paths, "SOFTWARE"), row.started);
    // The copies are compared in order, so files must be staged in the order of the given paths.
    EXPECT_EQ(desktop.copies, row.copies);
    EXPECT_EQ(desktop.count("ShellExecuteW") == 1, row.drive_opened);
    if (row.drive_opened) {
        // Opening the drive must be the last call recorded, after all the copying.
        EXPECT_EQ(desktop.calls.back(), R"(ShellExecuteW(null, "E:\", null))");
    }
    // The staging folder is made in every case, even with nothing to copy or when a copy fails.
    // Without TEMP its path is relative.
    EXPECT_EQ(desktop.folders.count(row.temp_set ? staging : "burn_files_1700000000"), 1u);
}

// ShellExecuteW reports success with a value above 32, so 42 stands for a started shell and 31 for
// a refusal. In the folder case a.exe is copied, the folder tools then fails, b.msi is never
// reached and the drive stays unopened. A missing path, by contrast, is skipped and the rest goes
// on. Two files named a.exe are both copied to the same target, one after the other.
INSTANTIATE_TEST_SUITE_P(
    Cases, BurnStaging,
    ::testing::Values(
        BurnCase{{"two_files"}, {R"(D:\pkg\a.exe)", R"(D:\pkg\b.msi)"}, true, 42, true,
                 {{R"(D:\pkg\a.exe)", staging + R"(\a.exe)"}, {R"(D:\pkg\b.msi)", staging + R"(\b.msi)"}}, true},
        BurnCase{{"empty_list_still_opens"}, {}, true, 42, true, {}, true},
        BurnCase{{"missing_passed_over"}, {R"(D:\gone.exe)", R"(D:\pkg\b.msi)"}, true, 42, true,
                 {{R"(D:\pkg\b.msi)", staging + R"(\b.msi)"}}, true},
        BurnCase{{"same_base_name_copied_again"}, {R"(D:\pkg\a.exe)", R"(D:\other\a.exe)"}, true, 42, true,
                 {{R"(D:\pkg\a.exe)", staging + R"(\a.exe)"}, {R"(D:\other\a.exe)", staging + R"(\a.exe)"}}, true},
        BurnCase{{"folder_fails_before_the_drive_opens"}, {R"(D:\pkg\a.exe)", R"(D:\pkg\tools)", R"(D:\pkg\b.msi)"}, true, 42, false,
                 {{R"(D:\pkg\a.exe)", staging + R"(\a.exe)"}}, false},
        BurnCase{{"shell_refuses"}, {}, true, 31, false, {}, true},
        BurnCase{{"temp_unset_current_folder"}, {R"(D:\pkg\b.msi)"}, false, 42, true,
                 {{R"(D:\pkg\b.msi)", R"(burn_files_1700000000\b.msi)"}}, true}),
    CaseName());

}  // namespace
}  // namespace kitbay::test
