// The catalogue's writes at once from many clients: uploads and refreshes of
// the sizes, each reading the document as the write before it left it, so
// that no entry is lost whatever their order.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "server/system/utf8_path.h"
#include "support/catalogue_fixture.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

class HttpCatalogueWrites : public CatalogueFixture {};

TEST_F(HttpCatalogueWrites, UploadsAndRefreshesAtOnceLoseNoEntry) {
    constexpr int clients = 4;
    constexpr int each = 3;
    from_admins_at_once(clients, [&](HttpClient& admin_client, int c) {
        for (int i = 0; i < each; ++i) {
            const std::string name = "setup-" + std::to_string(c) + "-" + std::to_string(i) + ".exe";
            const HttpResult uploaded = admin_client.request(
                http::verb::post, "/api/upload_installer",
                {form_body({{"file", name, "MZ installer " + name}}), "multipart/form-data; boundary=" + form_boundary, {}});
            EXPECT_EQ(uploaded.json()["success"], true) << uploaded.body;
            const HttpResult refreshed = admin_client.post_json("/api/refresh_sizes", ordered_json::object());
            EXPECT_EQ(refreshed.json()["success"], true) << refreshed.body;
        }
    });
    const ordered_json software = data_json("app_data.json")["software"];
    EXPECT_EQ(software.size(), static_cast<std::size_t>(clients * each)) << software.dump();
}

// Uploads are moved into place on the workers, several at once: uploads of
// one name each keep their own file under a name of their own.
TEST_F(HttpCatalogueWrites, UploadsOfOneNameAtOnceEachKeepTheirFile) {
    constexpr int clients = 6;
    from_admins_at_once(clients, [&](HttpClient& admin_client, int c) {
        const HttpResult uploaded = admin_client.request(
            http::verb::post, "/api/upload_installer",
            {form_body({{"file", "Setup.exe", "MZ from " + std::to_string(c)}}),
             "multipart/form-data; boundary=" + form_boundary, {}});
        EXPECT_EQ(uploaded.json()["success"], true) << uploaded.body;
    });
    std::set<std::string> contents;
    for (const std::string& name : names_in(uploads())) contents.insert(read_file(uploads() / path_from_utf8(name)));
    EXPECT_EQ(contents.size(), static_cast<std::size_t>(clients));
    EXPECT_EQ(names_in(uploads()).size(), static_cast<std::size_t>(clients));
    EXPECT_EQ(data_json("app_data.json")["software"].size(), static_cast<std::size_t>(clients));
}

}  // namespace
}  // namespace kitbay::test
