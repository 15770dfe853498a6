// A document written on a worker: never on the service thread once workers
// run, one write at a time, and the file always ends as the newest text.
#include "server/files/background_document_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "support/manual_workers.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// Gives each test a temporary app folder and workers that move only when told. A write passes
// through two steps: run_queued puts the text on disk, then run_posted tells the writer it has
// ended, and only then may a waiting text be queued. The tests look at the file and the queue
// between these steps.
struct BackgroundDocumentWriting : ::testing::Test {
    TempDir app;
    // Built from app, so it must stay declared after it: members are initialised in the order of
    // declaration.
    const AppPaths paths = app_paths_in(app.utf8());
    ManualWorkers workers;
    fs::path file() const { return app.path() / "data" / "facts.json"; }
    // The marker keeps a file never written apart from one written empty.
    std::string written() const { return fs::exists(file()) ? read_file(file()) : "(none)"; }
};

TEST_F(BackgroundDocumentWriting, WithoutWorkersWritesAtOnce) {
    BackgroundDocumentWriter writer("facts.json");
    writer.write(paths, "{}");
    EXPECT_EQ(written(), "{}");
}

TEST_F(BackgroundDocumentWriting, WritesOnAWorker) {
    BackgroundDocumentWriter writer("facts.json");
    writer.run_on(workers.runner());
    writer.write(paths, "[1]");
    EXPECT_EQ(written(), "(none)") << "nothing written on the caller's thread";
    workers.run_queued();
    EXPECT_EQ(written(), "[1]");
    workers.run_posted();
    // No text was waiting, so the report of the finished write queues nothing further.
    EXPECT_TRUE(workers.queued.empty());
}

TEST_F(BackgroundDocumentWriting, TextsGivenDuringAWriteWaitAndOnlyTheNewestIsWritten) {
    BackgroundDocumentWriter writer("facts.json");
    writer.run_on(workers.runner());
    writer.write(paths, "[1]");
    writer.write(paths, "[2]");
    // Replaces the waiting "[2]", which never reaches the disk: the file goes from "[1]" straight
    // to "[3]".
    writer.write(paths, "[3]");
    ASSERT_EQ(workers.queued.size(), 1u) << "one write at a time";
    workers.run_queued();
    EXPECT_EQ(written(), "[1]");
    EXPECT_TRUE(workers.queued.empty()) << "the next waits for the service thread to hear of the first";
    workers.run_posted();
    ASSERT_EQ(workers.queued.size(), 1u);
    workers.run_queued();
    EXPECT_EQ(written(), "[3]");
    workers.run_posted();
    EXPECT_TRUE(workers.queued.empty());

    // Once idle again, the next text starts a write of its own.
    writer.write(paths, "[4]");
    // The queue holds a job before any run_posted here, so an idle writer starts from write()
    // itself.
    ASSERT_EQ(workers.queued.size(), 1u);
    workers.run_queued();
    EXPECT_EQ(written(), "[4]");
}

TEST_F(BackgroundDocumentWriting, AFailedWriteIsForgottenAndTheNextTextTriesAgain) {
    BackgroundDocumentWriter writer("facts.json");
    writer.run_on(workers.runner());
    // A folder in the document's place: no file can replace it.
    fs::create_directories(file());
    writer.write(paths, "[1]");
    workers.run_queued();
    // The failure has to be reported back too, or the writer would go on holding later texts
    // behind a write that has already ended.
    workers.run_posted();
    EXPECT_TRUE(fs::is_directory(file()));
    // Removes the folder only if it is empty, so the failed write must have left nothing inside
    // it.
    fs::remove(file());
    writer.write(paths, "[2]");
    ASSERT_EQ(workers.queued.size(), 1u) << "the failed write no longer counts as under way";
    workers.run_queued();
    EXPECT_EQ(written(), "[2]");
}

TEST_F(BackgroundDocumentWriting, AWriterGoneBeforeTheWorkerReportsStartsNothingMore) {
    auto writer = std::make_unique<BackgroundDocumentWriter>("facts.json");
    writer->run_on(workers.runner());
    writer->write(paths, "[1]");
    writer->write(paths, "[2]");
    workers.run_queued();
    // Destroyed between the write and its report: the posted report then runs without its writer,
    // and the waiting "[2]" is dropped.
    writer.reset();
    workers.run_posted();
    EXPECT_TRUE(workers.queued.empty());
    EXPECT_EQ(written(), "[1]");
}

}  // namespace
}  // namespace kitbay::test
