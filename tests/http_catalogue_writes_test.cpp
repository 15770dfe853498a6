// The catalogue's writes at once from many clients: uploads and refreshes of
// the sizes, each reading the document as the write before it left it, so
// that no entry is lost whatever their order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/catalogue_fixture.h"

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

}  // namespace
}  // namespace kitbay::test
