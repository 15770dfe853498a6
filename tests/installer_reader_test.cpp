/*
 * Drives InstallerReader against a helper double that takes its behaviour from the name of the
 * file it is asked about, so a crash, a hang or a malformed answer can be had on demand. The
 * fixture makes those files in a temporary folder, and the tests count the requests through the
 * .asked file beside the one asked about. Together they separate failures blamed on the file,
 * which set unreadable, from those that are not: a missing file, a folder, or a helper that cannot
 * be started.
 */
#include "catalogue/installer/installer_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "server/system/utf8_path.h"
#include "support/temp_dir.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;
using test::TempDir;
using test::write_file;

class InstallerReaderTest : public ::testing::Test {
protected:
    // For the hang alone: a crash must never meet it, however slowly a
    // loaded machine (or Wine's crash report) ends the helper.
    static InstallerReaderLimits quick() {
        InstallerReaderLimits limits;
        limits.base_time = std::chrono::milliseconds(500);
        return limits;
    }

    // A file in the folder whose name tells the double how to fail.
    std::string file(const std::string& name, const std::string& content = "bytes") {
        write_file(folder.path() / fs::u8path(name), content);
        return path_to_utf8(folder.path() / fs::u8path(name));
    }

    // How often the double was asked about the file.
    static int asked(const std::string& path) {
        // A file the double was never asked about has no .asked beside it: the stream fails to
        // open, getline reads nothing and the count is 0.
        std::ifstream lines(path_from_utf8(path + ".asked"));
        int count = 0;
        for (std::string line; std::getline(lines, line);) ++count;
        return count;
    }

    TempDir folder{"kitbay-读取"};
    InstallerReader reader{KITBAY_READER_DOUBLE};
};

TEST_F(InstallerReaderTest, AnswersWhatTheHelperRead) {
    const InstallerDetails details = reader.read(file("named.exe"));
    EXPECT_EQ(details.product_name, "示例软件");
    EXPECT_FALSE(details.unreadable);
}

TEST_F(InstallerReaderTest, AFileThatEndsTheHelperIsUnreadableAndTheNextIsRead) {
    const std::string bad = file("crash.msi");
    EXPECT_TRUE(reader.read(bad).unreadable);
    // Tried with a second helper before it is blamed.
    EXPECT_EQ(asked(bad), 2);
    EXPECT_EQ(reader.read(file("named.msi")).product_name, "示例软件");
}

TEST_F(InstallerReaderTest, AnUnreadableFileIsNotTriedAgainUntilItChanges) {
    const std::string bad = file("crash.msi");
    ASSERT_TRUE(reader.read(bad).unreadable);
    EXPECT_TRUE(reader.read(bad).unreadable);
    EXPECT_EQ(asked(bad), 2);
    // The new content differs in size too, so the change can be noticed even if both writes get
    // the same modification time. Two more helpers then bring the count from 2 to 4.
    write_file(path_from_utf8(bad), "other bytes, another size");
    EXPECT_TRUE(reader.read(bad).unreadable);
    EXPECT_EQ(asked(bad), 4);
}

TEST_F(InstallerReaderTest, AHelperEndedOnceCostsTheFileNothing) {
    // The first helper ends, the second one answers: two requests, and no blame for the file.
    const std::string flaky = file("once.exe");
    EXPECT_FALSE(reader.read(flaky).unreadable);
    EXPECT_EQ(asked(flaky), 2);
}

TEST_F(InstallerReaderTest, AHangingHelperIsEndedAtItsTimeLimitAndNotRetried) {
    InstallerReader impatient{KITBAY_READER_DOUBLE, quick()};
    const std::string stuck = file("hang.msi");
    EXPECT_TRUE(impatient.read(stuck).unreadable);
    // One request, against two for a crash: a second try would wait out the whole time limit
    // again.
    EXPECT_EQ(asked(stuck), 1);
    EXPECT_EQ(impatient.read(file("named.exe")).product_name, "示例软件");
}

TEST_F(InstallerReaderTest, AnAnswerNoHelperCouldGiveIsUnreadable) {
    EXPECT_TRUE(reader.read(file("garbage.exe")).unreadable);
    EXPECT_EQ(reader.read(file("named.exe")).product_name, "示例软件");
}

TEST_F(InstallerReaderTest, NothingIsAskedOfWhatIsNoRegularFile) {
    fs::create_directories(folder.path() / "folder.msi");
    const InstallerDetails details = reader.read(path_to_utf8(folder.path() / "folder.msi"));
    EXPECT_FALSE(details.unreadable);
    EXPECT_EQ(asked(path_to_utf8(folder.path() / "folder.msi")), 0);
    EXPECT_FALSE(reader.read(path_to_utf8(folder.path() / "missing.msi")).unreadable);
}

TEST_F(InstallerReaderTest, NoHelperToStartBlamesNoFile) {
    InstallerReader without{path_to_utf8(folder.path() / "no-such-program")};
    const std::string path = file("named.exe");
    // Read twice, so that a failed start wrongly remembered against the file would show on the
    // second call.
    EXPECT_FALSE(without.read(path).unreadable);
    EXPECT_FALSE(without.read(path).unreadable);
}

}  // namespace
}  // namespace kitbay
