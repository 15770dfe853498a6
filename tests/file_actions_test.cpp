// Opening a file with the shell, copying it into a folder, showing it in Explorer.
#include "desktop/file_actions.h"

#include <gtest/gtest.h>

#include "support/case_names.h"
#include "support/recording_desktop.h"

namespace kitbay::test {
namespace {

RecordingDesktop desktop_with_files() {
    RecordingDesktop desktop;
    desktop.files = {R"(D:\pkg\setup.exe)", R"(D:\My Files\a b.txt)"};
    desktop.folders = {R"(D:\pkg)", R"(D:\pkg\tools)", R"(E:\out)"};
    return desktop;
}

TEST(InstallFile, FileOrFolderHandedToTheShellsDefaultAction) {
    for (const char* path : {R"(D:\pkg\setup.exe)", R"(D:\pkg\tools)"}) {
        RecordingDesktop desktop = desktop_with_files();
        const DesktopResult result = install_file(desktop, path);
        EXPECT_TRUE(result.success) << path;
        // Only the last recorded call is compared, so what is asked of the desktop before the
        // shell is left open. The path has to arrive unchanged, for a folder as for a file.
        EXPECT_EQ(desktop.calls.back(), std::string("ShellExecuteW(null, \"") + path + "\", null)");
    }
}

TEST(InstallFile, MissingOrRefused) {
    RecordingDesktop desktop = desktop_with_files();
    EXPECT_EQ(install_file(desktop, "").message, "文件不存在");
    EXPECT_EQ(install_file(desktop, R"(D:\gone.exe)").message, "文件不存在");
    // Counted over both calls above: a path that is empty or names nothing is answered before the
    // shell is asked.
    EXPECT_EQ(desktop.count("ShellExecuteW"), 0u);
    // ShellExecuteW reports success with a value above 32, so 31 is a refusal, and its text must
    // come from shell_refusal_text.
    desktop.shell_result = 31;
    const DesktopResult refused = install_file(desktop, R"(D:\pkg\setup.exe)");
    EXPECT_FALSE(refused.success);
    EXPECT_EQ(refused.message, shell_refusal_text(31));
}

struct TransferCase : CaseRow {
    const char* source;
    const char* target_dir;
    bool success;
    const char* message;  // the start of it
    const char* destination;
    // Whether create_folders was called, not whether it worked: empty_target_fails expects the
    // call and a failed transfer.
    bool folder_created;
};

class TransferFile : public ::testing::TestWithParam<TransferCase> {};

TEST_P(TransferFile, CopiedUnderItsNameIntoTheFolder) {
    const TransferCase& row = GetParam();
    RecordingDesktop desktop = desktop_with_files();
    const TransferResult result = transfer_file(desktop, row.source, row.target_dir, no_record_refusal);
    EXPECT_EQ(result.success, row.success);
    // rfind with position 0 can match only at the start, so this means "begins with". Failure rows
    // give just the fixed opening words, and the rest of the message is free.
    EXPECT_EQ(result.message.rfind(row.message, 0), 0u) << result.message;
    EXPECT_EQ(result.destination, row.destination);
    if (row.success) {
        EXPECT_EQ(result.message, std::string("转存成功：") + row.destination);
    }
    EXPECT_EQ(desktop.count("create_folders"), row.folder_created ? 1u : 0u);
}

// An existing folder is not created again, and a missing source is refused before any folder is
// made. A bare "F:" gets no separator, giving F:setup.exe, which Windows reads as relative to the
// current folder of that drive. Copying into the file's own folder fails, and a folder as source
// gets past the existence check but fails as a copy.
INSTANTIATE_TEST_SUITE_P(
    Cases, TransferFile,
    ::testing::Values(
        TransferCase{{"into_existing_folder"}, R"(D:\pkg\setup.exe)", R"(E:\out)", true, "转存成功：", R"(E:\out\setup.exe)", false},
        TransferCase{{"folder_ending_in_separator"}, R"(D:\pkg\setup.exe)", R"(E:\out\)", true, "转存成功：", R"(E:\out\setup.exe)", true},
        TransferCase{{"bare_drive"}, R"(D:\pkg\setup.exe)", "F:", true, "转存成功：", R"(F:setup.exe)", true},
        TransferCase{{"new_folder_chain"}, R"(D:\My Files\a b.txt)", R"(E:\new\deeper)", true, "转存成功：", R"(E:\new\deeper\a b.txt)", true},
        TransferCase{{"source_missing_no_folder_made"}, R"(D:\gone.exe)", R"(E:\new)", false, "源文件不存在", "", false},
        TransferCase{{"source_empty"}, "", R"(E:\new)", false, "源文件不存在", "", false},
        TransferCase{{"empty_target_fails"}, R"(D:\pkg\setup.exe)", "", false, "转存失败：", "", true},
        TransferCase{{"same_folder_fails"}, R"(D:\pkg\setup.exe)", R"(D:\pkg)", false, "转存失败：", "", false},
        TransferCase{{"folder_source_fails"}, R"(D:\pkg\tools)", R"(E:\out)", false, "转存失败：", "", false}),
    CaseName());

// Holds no expected result, since each row must end in the same refusal; the rows differ in which
// of the paths involved is the refused one.
struct RecordCase : CaseRow {
    const char* source;
    const char* target_dir;
    // The one path the record check refuses.
    const char* record;
};

class TransferRecord : public ::testing::TestWithParam<RecordCase> {};

TEST_P(TransferRecord, NeitherCopiedOutNorReplacedNorMadeAFolderIn) {
    const RecordCase& row = GetParam();
    RecordingDesktop desktop = desktop_with_files();
    // With the record and its folder present, the first row cannot fail merely because its source
    // is missing, and the second copies into a folder that exists.
    desktop.files.insert(R"(D:\data\users.json)");
    desktop.folders.insert(R"(D:\data)");
    // Refuses exactly one path and answers "" for others, so a row passes only if transfer_file
    // asks about that very path: the source, the target folder, or the destination joined from
    // both, as D:\data and setup.exe give D:\data\setup.exe.
    const auto refusal = [&row](const std::string& path) { return path == row.record ? "不能访问系统数据文件" : ""; };
    const TransferResult result = transfer_file(desktop, row.source, row.target_dir, refusal);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.message, "不能访问系统数据文件");
    EXPECT_EQ(result.destination, "");
    // The refusal has to come before anything is changed on disk. D:\data\logs\new does not exist,
    // so a check made later would already have left a new folder among the records.
    EXPECT_EQ(desktop.count("create_folders"), 0u);
    EXPECT_TRUE(desktop.copies.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TransferRecord,
    ::testing::Values(
        RecordCase{{"record_as_source"}, R"(D:\data\users.json)", R"(E:\out)", R"(D:\data\users.json)"},
        RecordCase{{"record_replaced"}, R"(D:\pkg\setup.exe)", R"(D:\data)", R"(D:\data\setup.exe)"},
        RecordCase{{"folder_in_the_records"}, R"(D:\pkg\setup.exe)", R"(D:\data\logs\new)", R"(D:\data\logs\new)"}),
    CaseName());

TEST(OpenInExplorer, StartedDirectlyWithThePathAsOneQuotedArgument) {
    RecordingDesktop desktop = desktop_with_files();
    EXPECT_TRUE(open_in_explorer(desktop, R"(D:\My Files\a b.txt)").success);
    // The quotes keep a path with spaces, such as this one, together as one argument.
    EXPECT_EQ(desktop.calls.back(), R"(CreateProcessW("explorer", explorer /select, "D:\My Files\a b.txt"))");
    EXPECT_EQ(open_in_explorer(desktop, "").message, "文件不存在");
    // D:\pkg\tools is a known folder, so the failure below comes from starting the process and not
    // from the existence check. Its wording is left open; it only must not be empty.
    desktop.failing = {"CreateProcessW"};
    const DesktopResult failed = open_in_explorer(desktop, R"(D:\pkg\tools)");
    EXPECT_FALSE(failed.success);
    EXPECT_FALSE(failed.message.empty());
}

}  // namespace
}  // namespace kitbay::test
