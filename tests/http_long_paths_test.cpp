// Paths deeper than Windows' 260 characters (MAX_PATH): an installer in a
// deep folder of a share, scanned, sized and downloaded, and a data file in
// deep folders of its own, saved and read back.
#include <gtest/gtest.h>


#include "server/system/utf8_path.h"
#include "support/catalogue_fixture.h"
#include "support/random_bytes.h"
#include "support/server_files.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// Three folders of 100 characters: past 300 characters wherever the tree starts.
const fs::path deep_folders = fs::path(std::string(100, 'a')) / std::string(100, 'b') / std::string(100, 'c');

// The qualified call picks the two-argument helper of the enclosing namespace, so this
// one-argument overload does not call itself. Tests keep the returned string and compare against
// it, so no digest or second generation is needed.
std::string random_bytes(std::size_t size) { return kitbay::test::random_bytes(size, 11); }

class HttpLongPaths : public CatalogueFixture {};

TEST_F(HttpLongPaths, AnInstallerPast260CharactersIsScannedSizedAndDownloaded) {
    TempDir share("kitbay-长路径");
    const fs::path folder = share.path() / deep_folders;
    fs::create_directories(folder);
    const fs::path installer = folder / path_from_utf8("深处的安装包.exe");
    // 204803 bytes, three more than a whole number of kilobytes, so a copy that ends on a round
    // block shows as a difference.
    const std::string content = random_bytes(200 * 1024 + 3);
    write_file(installer, content);
    const std::string installer_path = server_path(installer);
    // Guards the test itself: on a shorter path the steps below would pass without showing
    // anything. The three folders alone give 302 bytes with the separators between them.
    ASSERT_GT(installer_path.size(), 300u);

    // The scan starts at the top of the share, so it has to walk down through all three long
    // folders to find the one file.
    const ordered_json scanned = admin->post_json("/api/scan_folder", {{"folder_path", server_path(share.path())}}).json();
    ASSERT_EQ(scanned["success"], true) << scanned.dump();
    ASSERT_EQ(scanned["files"].size(), 1u) << scanned.dump();
    EXPECT_EQ(scanned["files"][0]["path"], installer_path);
    EXPECT_EQ(scanned["files"][0]["size"], content.size());

    write_data_file("app_data.json",
                    ordered_json({{"categories", ordered_json::array()},
                                  {"software", {{{"id", "s1"}, {"filePath", installer_path}, {"fileSize", 1}}}}})
                        .dump());
    // The catalogue above records a size of 1 on purpose. The refresh must open the long path to
    // replace it with 204803.
    const ordered_json refreshed = admin->post_json("/api/refresh_sizes", ordered_json::object()).json();
    EXPECT_EQ(refreshed["success"], true) << refreshed.dump();
    EXPECT_EQ(data_json("app_data.json")["software"][0]["fileSize"], content.size());

    const HttpResult downloaded = admin->get(download_target(installer_path));
    EXPECT_EQ(downloaded.status, 200) << downloaded.body.substr(0, 300);
    // Compared as a truth value, so that a failure prints the two sizes and not 200 KB of binary.
    EXPECT_TRUE(downloaded.body == content) << downloaded.body.size() << " of " << content.size() << " bytes";
}

TEST_F(HttpLongPaths, ADataFilePast260CharactersIsSavedAndReadBack) {
    fs::create_directories(server->data_dir() / path_from_utf8("深层") / deep_folders);
    // The name sent is relative to the data folder and in UTF-8, with its folders already made
    // above. The save therefore has to join it to the data folder and pass the length limit
    // itself.
    const std::string name = path_to_utf8(path_from_utf8("深层") / deep_folders / "notes.txt");
    const std::string text = "{\"a\": \"长路径\"}";
    const ordered_json saved = admin->post_json("/api/save_local", {{"filename", name}, {"content", text}}).json();
    ASSERT_EQ(saved["success"], true) << saved.dump();
    EXPECT_GT(saved["path"].get<std::string>().size(), 300u);
    const ordered_json read = admin->post_json("/api/read_local", {{"filename", name}}).json();
    ASSERT_EQ(read["success"], true) << read.dump();
    EXPECT_EQ(read["content"], text);
    // Saved again: the replacing write over the file that is there.
    const ordered_json again = admin->post_json("/api/save_local", {{"filename", name}, {"content", "2"}}).json();
    EXPECT_EQ(again["success"], true) << again.dump();
    // The second text is shorter than the first, so an overwrite that left the old tail in place
    // would be seen here.
    EXPECT_EQ(admin->post_json("/api/read_local", {{"filename", name}}).json()["content"], "2");
}

// The application folder itself deep: every upload, data file and record of
// the server lies past 260 characters.
class HttpLongAppFolder : public CatalogueFixture {
protected:
    // Replaces the fixture's own SetUp, so the server starts once, with these options. 225
    // characters stay below the 255 that common file systems allow for a single name, while
    // leaving little of the 260 for the rest.
    void SetUp() override {
        ServerOptions options;
        options.folder_hint = std::string(225, 'k');
        start_server(options);
    }
};

TEST_F(HttpLongAppFolder, AnUploadAndADataFilePast260CharactersAreStoredAndDeleted) {
    // At least 241 bytes here, plus a separator and the 22 UTF-8 bytes of the installer's name,
    // make 264, which is what the check for more than 260 below relies on.
    ASSERT_GT(server_path(uploads()).size(), 240u);
    const std::string content = random_bytes(64 * 1024 + 1);
    const ordered_json uploaded = upload({{"file", std::string("深处的安装包.exe"), content}}).json();
    ASSERT_EQ(uploaded["success"], true) << uploaded.dump();
    EXPECT_GT(uploaded["software"]["filePath"].get<std::string>().size(), 260u);
    EXPECT_TRUE(read_file(uploads() / path_from_utf8("深处的安装包.exe")) == content);
    EXPECT_EQ(temporary_files(), std::vector<std::string>{});

    const ordered_json saved = admin->post_json("/api/save_local", {{"filename", "notes.txt"}, {"content", "1"}}).json();
    ASSERT_EQ(saved["success"], true) << saved.dump();
    // Deletes by the path that the save answered, so a long path must survive the way out to the
    // client and back.
    const ordered_json deleted = admin->post_json("/api/delete_file", {{"filepath", saved["path"]}}).json();
    EXPECT_EQ(deleted["success"], true) << deleted.dump();
    EXPECT_FALSE(fs::exists(server->data_dir() / "notes.txt"));
}

}  // namespace
}  // namespace kitbay::test
