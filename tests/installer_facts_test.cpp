// The facts document as the server finds it at start: a cache, so whatever
// is damaged in it is dropped, never an error, and the rest is kept.
#include "catalogue/installer_facts.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "support/case_names.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

const std::string good_hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

struct DocumentCase : CaseRow {
    std::optional<std::string> text;  // nothing: no document
    bool kept;                        // whether the fact of "D:\\good.exe" is found
};

class InstallerFactsLoad : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(InstallerFactsLoad, KeepsWhatIsWholeAndDropsTheRest) {
    TempDir app;
    const AppPaths paths = app_paths_in(app.utf8());
    if (GetParam().text) write_file(app.path() / "data" / facts_file, *GetParam().text);
    InstallerFacts facts;
    facts.load(paths);
    const InstallerFact* found = facts.find("D:\\good.exe");
    ASSERT_EQ(found != nullptr, GetParam().kept);
    if (found) {
        EXPECT_EQ(found->sha256, good_hex);
        EXPECT_EQ(found->stamp, (FileStamp{3, -42}));
    }
    EXPECT_EQ(facts.find("D:\\bad.exe"), nullptr);
}

const std::string good_member = R"("D:\\good.exe": {"size": 3, "modified": -42, "sha256": ")" + good_hex + "\"}";
const std::string with_good = "{" + good_member + ", ";

INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerFactsLoad,
    ::testing::Values(DocumentCase{{"no_document"}, std::nullopt, false},
                      DocumentCase{{"not_json"}, "{\"D:\\\\good.exe\": {", false},
                      DocumentCase{{"an_array"}, "[]", false},
                      DocumentCase{{"good"}, "{" + good_member + "}", true},
                      DocumentCase{{"digest_upper_case"}, with_good + R"("D:\\bad.exe": {"size": 3, "modified": 1, "sha256": "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD"}})", true},
                      DocumentCase{{"digest_short"}, with_good + R"("D:\\bad.exe": {"size": 3, "modified": 1, "sha256": "ba78"}})", true},
                      DocumentCase{{"size_negative"}, with_good + R"("D:\\bad.exe": {"size": -3, "modified": 1, "sha256": ")" + good_hex + "\"}}", true},
                      DocumentCase{{"modified_missing"}, with_good + R"("D:\\bad.exe": {"size": 3, "sha256": ")" + good_hex + "\"}}", true},
                      DocumentCase{{"fact_not_an_object"}, with_good + R"("D:\\bad.exe": "x"})", true}),
    CaseName());

TEST(InstallerFacts, ARememberedFactIsFoundAfterTheNextLoad) {
    TempDir app;
    const AppPaths paths = app_paths_in(app.utf8());
    InstallerFacts facts;
    facts.remember(paths, "/srv/安装包.exe", {{12, 34}, good_hex, {}});
    InstallerFacts again;
    again.load(paths);
    ASSERT_NE(again.find("/srv/安装包.exe"), nullptr);
    EXPECT_EQ(again.find("/srv/安装包.exe")->stamp, (FileStamp{12, 34}));
}

}  // namespace
}  // namespace kitbay::test
