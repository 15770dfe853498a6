// The program's own files past 260 characters through std::filesystem, the
// C++ streams and the folder listing, in the form the system's calls take.
#include "server/system/system_path.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "server/files/file_stamp.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// 302 characters with the two separators, while each name stays at 100, well within the usual 255
// limit for one name.
const fs::path deep_folders = fs::path(std::string(100, 'a')) / std::string(100, 'b') / std::string(100, 'c');

TEST(SystemPath, AFolderPast260CharactersIsMadeWrittenListedAndEmptied) {
    TempDir top("kitbay-长路径");
    const fs::path folder = top.path() / deep_folders;
    ASSERT_GT(folder.native().size(), 300u);
    // Making "inner" makes its parents too, so this one call creates the whole deep chain.
    fs::create_directories(system_path(folder / "inner"));
    const fs::path file = folder / "notes.txt";
    {
        // The block closes the stream, which flushes the text before file_stamp asks for the size.
        std::ofstream out(system_path(file), std::ios::binary);
        out << "twelve bytes";
        ASSERT_TRUE(out.good());
    }
    // file_stamp and folder_names get the plain path here, unlike the std::filesystem and stream
    // calls, which are given system_path's form.
    const auto stamp = file_stamp(file);
    ASSERT_TRUE(stamp);
    EXPECT_EQ(stamp->size, 12u);

    auto names = folder_names(folder);
    ASSERT_TRUE(names);
    // Sorted so that the checks by index do not depend on the listing's order.
    std::sort(names->begin(), names->end(), [](const auto& a, const auto& b) { return a.name < b.name; });
    ASSERT_EQ(names->size(), 2u);
    EXPECT_EQ((*names)[0].name, fs::path("inner"));
    EXPECT_FALSE((*names)[0].regular_file);
    EXPECT_EQ((*names)[1].name, fs::path("notes.txt"));
    EXPECT_TRUE((*names)[1].regular_file);

    EXPECT_TRUE(fs::remove(system_path(file)));
    EXPECT_FALSE(fs::exists(system_path(file)));
    // Only "inner" is left.
    EXPECT_EQ(folder_names(folder)->size(), 1u);
}

// A missing folder gives no list at all, which callers can tell from an empty one. The second path
// is also past 260 characters, and nothing has created it under the fresh top folder.
TEST(SystemPath, AFolderThatIsNotThereListsNothing) {
    TempDir top("kitbay-长路径");
    EXPECT_FALSE(folder_names(top.path() / "missing"));
    EXPECT_FALSE(folder_names(top.path() / deep_folders));
}

}  // namespace
}  // namespace kitbay::test
