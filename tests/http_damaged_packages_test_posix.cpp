// Packages one change away from valid that end Debian's libmsi when it reads
// them (tests/fixtures/msi/make_damaged_msi.cpp), uploaded, scanned and
// catalogued before a start: the server reads them in its installer reader,
// answers throughout and names them unreadable.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "support/case_names.h"
#include "support/catalogue_fixture.h"
#include "support/server_files.h"
#include "support/temp_dir.h"
#include "support/test_server.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

const fs::path damaged_folder = fs::path(KITBAY_FIXTURE_DIR) / "msi" / "damaged";
const fs::path valid_package = fs::path(KITBAY_FIXTURE_DIR) / "msi" / "chinese.msi";

struct DamagedCase : CaseRow {
    const char* file;
};

// The damaged copies that crash the library, not only those it refuses.
const DamagedCase crashing[] = {{"columns_null_entry", "columns_null_entry.msi"},
                                {"string_data_short", "string_data_short.msi"},
                                {"mini_fat_self_loop", "mini_fat_self_loop.msi"}};

class HttpDamagedPackages : public CatalogueFixture {
protected:
    void SetUp() override {
        // These break Debian's libmsi; kitbay.exe reads packages through msi.dll.
        if (testing_windows_program()) GTEST_SKIP() << "the damaged packages are made for libmsi";
        CatalogueFixture::SetUp();
    }

    std::string copy_to_share(const fs::path& file) {
        fs::copy_file(file, share.path() / file.filename());
        return server_path(share.path() / file.filename());
    }

    TempDir share{"kitbay-损坏"};
};

class HttpDamagedUpload : public HttpDamagedPackages, public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(HttpDamagedUpload, IsCataloguedUnreadableAndTheServerGoesOn) {
    const HttpResult answer = upload({{"file", std::string(GetParam().file), read_file(damaged_folder / GetParam().file)}});
    ASSERT_EQ(answer.status, 200);
    EXPECT_EQ(answer.json()["success"], true) << answer.body;
    EXPECT_EQ(answer.json()["facts"]["unreadable"], true) << answer.body;
    EXPECT_EQ(client().get("/api/info").status, 200);
    // The reader is started again for the next package.
    const HttpResult next = upload({{"file", std::string("valid.msi"), read_file(valid_package)}});
    EXPECT_EQ(next.json()["facts"]["product_name"], "示例软件 安装程序") << next.body;
}

INSTANTIATE_TEST_SUITE_P(HttpCases, HttpDamagedUpload, ::testing::ValuesIn(crashing), CaseName());

// fuzz/run.sh names a folder of the inputs that crashed libmsi in its run, to
// be scanned with the fixtures: each is either read or named unreadable. Its
// hangs and memory exhaustions are left out: each costs the reader's whole
// time limit, and the double's tests cover them.
std::vector<fs::path> fuzz_findings() {
    constexpr std::size_t most = 5000;
    std::vector<fs::path> found;
    const char* folder = std::getenv("KITBAY_MORE_DAMAGED_PACKAGES");
    if (!folder || !*folder) return found;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.is_regular_file() && entry.path().filename().string().rfind("crash-", 0) == 0 && found.size() < most)
            found.push_back(entry.path());
    return found;
}

TEST_F(HttpDamagedPackages, AScanOfThemAllAnswers) {
    for (const fs::directory_entry& entry : fs::directory_iterator(damaged_folder)) copy_to_share(entry.path());
    copy_to_share(valid_package);
    const std::vector<fs::path> findings = fuzz_findings();
    for (std::size_t i = 0; i < findings.size(); ++i)
        fs::copy_file(findings[i], share.path() / ("finding-" + std::to_string(i) + ".msi"));
    const HttpResult res = admin->post_json("/api/scan_folder", {{"folder_path", server_path(share.path())}});
    ASSERT_EQ(res.status, 200);
    const ordered_json answer = res.json();
    ASSERT_EQ(answer["success"], true) << res.body;
    std::map<std::string, ordered_json> facts;
    for (const ordered_json& file : answer["files"]) facts[file["name"]] = file.value("facts", ordered_json::object());
    for (const DamagedCase& row : crashing) EXPECT_EQ(facts[row.file]["unreadable"], true) << row.file;
    EXPECT_EQ(facts["chinese.msi"]["product_name"], "示例软件 安装程序");
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const std::string name = "finding-" + std::to_string(i) + ".msi";
        EXPECT_TRUE(facts.count(name)) << name << " (" << findings[i] << ") is not in the answer";
    }
    EXPECT_EQ(client().get("/api/info").status, 200);
}

TEST_F(HttpDamagedPackages, CataloguedBeforeAStartTheyLeaveItStanding) {
    std::vector<std::string> paths;
    for (const DamagedCase& row : crashing) paths.push_back(copy_to_share(damaged_folder / row.file));
    paths.push_back(copy_to_share(valid_package));
    // Written while the server was not running: the start computes their facts.
    server.reset();
    ServerOptions options;
    options.before_start = [&](const fs::path& app_dir) {
        write_file(app_dir / "data" / "app_data.json", catalogue_of(paths).dump());
    };
    start_server(options);
    EXPECT_EQ(fact_when_known(paths.back())["product_name"], "示例软件 安装程序");
    for (std::size_t i = 0; i + 1 < paths.size(); ++i) EXPECT_EQ(fact_when_known(paths[i])["unreadable"], true);

    // And the next start, which finds them catalogued and known: once the
    // facts document holds them all (it is written in the background).
    for (const std::string& path : paths) ASSERT_FALSE(written_fact(path).is_null()) << path;
    const std::string facts = read_file(server->data_dir() / "installer_facts.json");
    server.reset();
    options.before_start = [&](const fs::path& app_dir) {
        write_file(app_dir / "data" / "app_data.json", catalogue_of(paths).dump());
        write_file(app_dir / "data" / "installer_facts.json", facts);
    };
    start_server(options);
    EXPECT_EQ(client().get("/api/info").status, 200);
    EXPECT_EQ(fact_when_known(paths.front())["unreadable"], true);
}

}  // namespace
}  // namespace kitbay::test
