#include "server/system/platform.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "server/system/utf8_path.h"
#include "support/temp_dir.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;
using test::read_file;
using test::TempDir;
using test::write_file;

// The target held open the way antivirus or a reader holds it: sharing read
// and write but not delete, so a rename over it fails while the handle lives.
class AtomicWriteOverHeldFile : public ::testing::Test {
protected:
    void SetUp() override {
        write_file(target, "old");
        held = ::CreateFileW(target.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                             nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        ASSERT_NE(held, INVALID_HANDLE_VALUE) << "error " << ::GetLastError();
    }

    void TearDown() override { let_go(); }

    void let_go() {
        if (held != INVALID_HANDLE_VALUE) ::CloseHandle(held);
        held = INVALID_HANDLE_VALUE;
    }

    std::vector<std::string> files() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder.path()))
            names.push_back(path_to_utf8(entry.path().filename()));
        return names;
    }

    TempDir folder{"kitbay-占用-测试"};
    fs::path target = folder.path() / "users.json";
    HANDLE held = INVALID_HANDLE_VALUE;
};

TEST_F(AtomicWriteOverHeldFile, SucceedsOnceTheHolderLetsGo) {
    std::thread holder([this] {
        ::Sleep(150);
        let_go();
    });
    EXPECT_NO_THROW(platform::write_file_atomically(target, "new"));
    holder.join();
    EXPECT_EQ(read_file(target), "new");
    EXPECT_EQ(files(), std::vector<std::string>{"users.json"});
}

TEST_F(AtomicWriteOverHeldFile, FailsAndRemovesItsTemporaryFileWhileTheHolderStays) {
    EXPECT_THROW(platform::write_file_atomically(target, "new"), fs::filesystem_error);
    let_go();
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(files(), std::vector<std::string>{"users.json"});
}

// A look at a drive without a medium (WeChat's candidate paths on D:, a
// catalogued installer on a removed stick) must fail at once: a system box
// would hold the service thread until someone at the server clicks it away.
TEST(ProcessStart, DrivesWithoutAMediumPutUpNoSystemBox) {
    ::SetErrorMode(0);
    platform::prepare_process();
    const UINT mode = ::GetErrorMode();
    EXPECT_NE(mode & SEM_FAILCRITICALERRORS, 0u) << mode;
    EXPECT_NE(mode & SEM_NOOPENFILEERRORBOX, 0u) << mode;
}

// The request lasts (ES_CONTINUOUS) until it is let go, and holds back sleep alone.
TEST(KeepSystemAwake, AsksTheSystemToStayAwakeUntilLetGo) {
    platform::keep_system_awake(true);
    EXPECT_EQ(::SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED),
              static_cast<EXECUTION_STATE>(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
    platform::keep_system_awake(false);
    EXPECT_EQ(::SetThreadExecutionState(ES_CONTINUOUS), static_cast<EXECUTION_STATE>(ES_CONTINUOUS));
}

}  // namespace
}  // namespace kitbay
