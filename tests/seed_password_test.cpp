// The drawn first password is the same at every start until users.json holds
// the accounts; a set password wins and is never written down.
#include "accounts/seed_password.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

class SeedPassword : public ::testing::Test {
protected:
    TempDir dir{"kitbay-种子"};
    AppPaths paths = app_paths_in(dir.utf8());
    fs::path kept() const { return dir.path() / "data" / first_password_file; }
};

TEST_F(SeedPassword, ADrawnPasswordIsKeptForTheNextStartASetOneNever) {
    EXPECT_EQ(choose_seed_password(paths, std::string("from-the-setting")), "from-the-setting");
    EXPECT_FALSE(fs::exists(kept()));
    const std::string first = choose_seed_password(paths, std::nullopt);
    EXPECT_GE(first.size(), 12u);
    ASSERT_TRUE(fs::exists(kept()));
    EXPECT_EQ(read_file(kept()), first + "\r\n");
    EXPECT_EQ(choose_seed_password(paths, std::nullopt), first);
    EXPECT_EQ(choose_seed_password(paths, std::string()), first);  // an empty setting is no setting
}

TEST_F(SeedPassword, AnEmptyKeptFileIsDrawnAgain) {
    write_file(kept(), "\r\n");
    const std::string drawn = choose_seed_password(paths, std::nullopt);
    EXPECT_GE(drawn.size(), 12u);
    EXPECT_EQ(read_file(kept()), drawn + "\r\n");
}

TEST_F(SeedPassword, OnceTheAccountsAreOnDiskTheKeptOneIsGone) {
    const std::string first = choose_seed_password(paths, std::nullopt);
    write_file(dir.path() / "data" / "users.json", R"({"admin": {"username": "admin"}})");
    EXPECT_NE(choose_seed_password(paths, std::nullopt), first);
    EXPECT_FALSE(fs::exists(kept()));
}

}  // namespace
}  // namespace kitbay::test
