/*
 * Checks which entries a sweep of the data folder deletes and which it leaves. Each row makes one
 * file or folder beside an ordinary document, runs the sweep once and looks at both. Names carry
 * the pid of a real process, ended or running, which the suite starts once and the rows share. Two
 * more tests cover a folder that does not exist and one with a very long path.
 */
#include "server/files/stray_temp_files.h"

#include <gtest/gtest.h>

#include "support/case_names.h"

#include <filesystem>
#include <string>

#include "server/system/platform.h"
#include "server/system/utf8_path.h"
#include "support/child_pid.h"
#include "support/temp_dir.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

// Whose pid stands for "{pid}" in a row's name.
enum class Owner { None, EndedChild, IdleChild, ThisProcess };

// The file name may hold "{pid}", filled in from `owner` when the test runs; `removed` is the
// outcome expected of the sweep.
struct StrayCase : test::CaseRow {
    const char* file;  // under the data folder; a trailing '/' makes a folder
    Owner owner;
    bool removed;
};


class StrayTempFiles : public ::testing::TestWithParam<StrayCase> {
protected:
    // One child of each kind serves every row.
    static void SetUpTestSuite() {
        ended_ = test::ended_child();
        idle_ = test::start_idle_child();
    }
    // The two are static, so without this their values would last until the program exits.
    static void TearDownTestSuite() {
        ended_ = {};
        idle_ = {};
    }

    // Rows name an owner and not a number because GoogleTest builds them before SetUpTestSuite has
    // started the children. None gives an empty string.
    static std::string pid_of(Owner owner) {
        switch (owner) {
            case Owner::EndedChild: return std::to_string(ended_.pid);
            case Owner::IdleChild: return std::to_string(idle_.pid);
            case Owner::ThisProcess: return std::to_string(platform::current_process_id());
            case Owner::None: break;
        }
        return "";
    }

    // Only the first "{pid}" is replaced, its length being the 5. With pid 4120,
    // ".kitbay-tmp-{pid}-3" becomes ".kitbay-tmp-4120-3"; a row without the placeholder keeps its
    // name.
    static std::string file_name(const StrayCase& row) {
        std::string name = row.file;
        auto at = name.find("{pid}");
        if (at != std::string::npos) name.replace(at, 5, pid_of(row.owner));
        return name;
    }

    TempDir folder{"kitbay-残留-测试"};
    // Built from `folder`, so it must stay declared after it: members are initialised in order of
    // declaration.
    fs::path data = folder.path() / "data";

    static test::ChildPid ended_;
    static test::ChildPid idle_;
};

test::ChildPid StrayTempFiles::ended_;
test::ChildPid StrayTempFiles::idle_;

TEST_P(StrayTempFiles, RemovesOnlyTheLeftoversOfEndedProcesses) {
    const std::string name = file_name(GetParam());
    const fs::path target = data / path_from_utf8(name);
    if (name.back() == '/')
        fs::create_directories(target);
    else
        write_file(target, "partial");
    write_file(data / "users.json", "{}");

    // The sweep runs in the test's own process, and the ThisProcess rows expect files with that
    // pid to go as well. A caller must therefore sweep before it has temporary files of its own in
    // use.
    remove_stray_temp_files(data);

    EXPECT_EQ(fs::exists(target), !GetParam().removed) << name;
    EXPECT_TRUE(fs::exists(data / "users.json"));
}

// A file goes only if its whole name is the prefix, a pid in digits, a dash and a number, it lies
// directly in the data folder or in uploads, and its process is not another one still running. The
// pid of 30 digits fits no 64-bit integer, yet its file must go: failing to parse it may not count
// as running.
INSTANTIATE_TEST_SUITE_P(
    Cases, StrayTempFiles,
    ::testing::Values(StrayCase{"WriteOfEndedProcess", ".kitbay-tmp-{pid}-3", Owner::EndedChild, true},
                      StrayCase{"UploadOfEndedProcess", "uploads/.kitbay-tmp-{pid}-1", Owner::EndedChild, true},
                      StrayCase{"WriteOfThisProcess", ".kitbay-tmp-{pid}-1", Owner::ThisProcess, true},
                      StrayCase{"UploadOfThisProcess", "uploads/.kitbay-tmp-{pid}-2", Owner::ThisProcess, true},
                      StrayCase{"PidBeyondAnyProcess", ".kitbay-tmp-123456789012345678901234567890-1", Owner::None,
                                true},
                      StrayCase{"WriteOfRunningProcess", ".kitbay-tmp-{pid}-1", Owner::IdleChild, false},
                      StrayCase{"UploadOfRunningProcess", "uploads/.kitbay-tmp-{pid}-1", Owner::IdleChild, false},
                      StrayCase{"Document", "operation_logs.json", Owner::None, false},
                      // Data files that administrators may name as they like.
                      StrayCase{"DataFileNamedLikeAnOldWrite", "x.tmp-{pid}", Owner::EndedChild, false},
                      StrayCase{"ChineseUploadNamedLikeAnOldOne", "uploads/安装包.msi.tmp-{pid}", Owner::EndedChild,
                                false},
                      StrayCase{"NoNumber", ".kitbay-tmp-{pid}", Owner::EndedChild, false},
                      StrayCase{"PidWithLetter", ".kitbay-tmp-12a-1", Owner::None, false},
                      StrayCase{"SignedPid", ".kitbay-tmp-+{pid}-1", Owner::EndedChild, false},
                      StrayCase{"TextAfterNumber", ".kitbay-tmp-{pid}-1.bak", Owner::EndedChild, false},
                      StrayCase{"FolderWithTempName", ".kitbay-tmp-{pid}-1/", Owner::EndedChild, false},
                      StrayCase{"DeeperThanUploads", "uploads/old/.kitbay-tmp-{pid}-1", Owner::EndedChild, false},
                      StrayCase{"OtherFolder", "backup/.kitbay-tmp-{pid}-1", Owner::EndedChild, false}),
    test::CaseName());

// The sweep must not create the missing folder either.
TEST(StrayTempFilesWithoutFolder, AMissingDataFolderIsNoError) {
    TempDir folder{"kitbay-残留-无目录"};
    EXPECT_NO_THROW(remove_stray_temp_files(folder.path() / "data"));
    EXPECT_FALSE(fs::exists(folder.path() / "data"));
}

// A data folder deep in the disk: the listing reaches past 260 characters
// (on Windows the runtime's own iterator lists some other folder there).
TEST(StrayTempFilesDeep, AreRemovedFromADataFolderPast260Characters) {
    TempDir folder{"kitbay-残留-长路径"};
    // The part below the temporary folder alone has 307 characters, three times 100 plus "/data"
    // and two separators, so the path passes 260 wherever that folder lies.
    const fs::path data = folder.path() / std::string(100, 'a') / std::string(100, 'b') / std::string(100, 'c') / "data";
    const test::ChildPid ended = test::ended_child();
    const std::string stray = ".kitbay-tmp-" + std::to_string(ended.pid) + "-1";
    write_file(data / stray, "partial");
    write_file(data / "uploads" / stray, "MZ");
    // Shares the folder with a stray file, so it shows that uploads is searched by name and not
    // emptied.
    write_file(data / "uploads" / "setup.exe", "MZ");

    remove_stray_temp_files(data);

    EXPECT_FALSE(fs::exists(data / stray));
    EXPECT_FALSE(fs::exists(data / "uploads" / stray));
    EXPECT_TRUE(fs::exists(data / "uploads" / "setup.exe"));
}

}  // namespace
}  // namespace kitbay
