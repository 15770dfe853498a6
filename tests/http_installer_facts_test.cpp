// The SHA-256 of uploaded installers over real sockets: taken while the file
// streams in, kept in the facts document, answered by the facts route and
// sent with downloads as Repr-Digest while the file is unchanged.
#include <gtest/gtest.h>

#include <filesystem>

#include "server/sha256.h"
#include "support/catalogue_fixture.h"
#include "support/server_files.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

Sha256Digest digest_of(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes);
    return hash.finish();
}

class HttpInstallerFacts : public CatalogueFixture {
protected:
    void SetUp() override {
        CatalogueFixture::SetUp();
        content = std::string(700 * 1024, 'k') + "安装包";
        const HttpResult answer = upload({{"file", std::string("工具.exe"), content}});
        ASSERT_EQ(answer.json()["success"], true) << answer.body;
        uploaded = answer.json();
        path = uploaded["software"]["filePath"].get<std::string>();
    }

    std::string content;
    ordered_json uploaded;
    std::string path;
};

TEST_F(HttpInstallerFacts, TheUploadsDigestIsAnsweredKeptAndSentWithItsDownloads) {
    const std::string hex = digest_hex(digest_of(content));
    EXPECT_EQ(uploaded["facts"], ordered_json({{"sha256", hex}}));

    const HttpResult facts = admin->get("/api/installer_facts");
    EXPECT_EQ(facts.json()["facts"][path], ordered_json({{"size", content.size()}, {"sha256", hex}})) << facts.body;
    EXPECT_EQ(data_json("installer_facts.json")[path]["sha256"], hex);

    const std::string header = "sha-256=:" + digest_base64(digest_of(content)) + ":";
    EXPECT_EQ(admin->get(download_target(path)).header("Repr-Digest"), header);
    // A range carries the digest of the whole file, which the client puts together.
    RequestOptions range;
    range.headers["Range"] = "bytes=100-199";
    const HttpResult part = admin->request(http::verb::get, download_target(path), range);
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.header("Repr-Digest"), header);
}

TEST_F(HttpInstallerFacts, AFileChangedSinceIsSentWithoutADigest) {
    write_file(uploads() / fs::u8path("工具.exe"), "a different installer");
    const HttpResult download = admin->get(download_target(path));
    EXPECT_EQ(download.body, "a different installer");
    EXPECT_EQ(download.header("Repr-Digest"), "");
}

TEST_F(HttpInstallerFacts, OnlyLoggedInUsersReadThem) {
    EXPECT_EQ(client(remote_source).get("/api/installer_facts").status, 401);
}

}  // namespace
}  // namespace kitbay::test
