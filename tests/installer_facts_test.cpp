// The facts document as the server finds it at start: a cache, so whatever
// is damaged in it is dropped, never an error, and the rest is kept.
#include "catalogue/installer/installer_facts.h"

#include <gtest/gtest.h>

#include <map>

#include <optional>
#include <string>

#include "support/case_names.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

// Checks how installer facts, kept by path, survive the way to the facts document and back. Each
// test works in an application folder of its own. The tables write the document by hand and load
// it, while the other tests mostly remember facts in one InstallerFacts and load them in a second,
// so that only what reached the disk can be found. Stamps are a size and a modification time, and
// this digest serves wherever a valid one is needed.
const std::string good_hex = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

// A row is the text of the document and whether its good fact survives; the bad one must be
// missing in each row.
struct DocumentCase : CaseRow {
    std::optional<std::string> text;  // nothing: no document
    bool kept;                        // whether the fact of "D:\\good.exe" is found
};

class InstallerFactsLoad : public ::testing::TestWithParam<DocumentCase> {};

TEST_P(InstallerFactsLoad, KeepsWhatIsWholeAndDropsTheRest) {
    TempDir app;
    const AppPaths paths = app_paths_in(app.utf8());
    // Written where load looks for it. Without a text no file is made, which load has to take as
    // no facts.
    if (GetParam().text) write_file(app.path() / "data" / facts_file, *GetParam().text);
    InstallerFacts facts;
    facts.load(paths);
    const InstallerFact* found = facts.find("D:\\good.exe");
    ASSERT_EQ(found != nullptr, GetParam().kept);
    if (found) {
        EXPECT_EQ(found->sha256, good_hex);
        // A negative modification time is valid and kept, whereas a negative size makes a fact
        // bad, as the table shows.
        EXPECT_EQ(found->stamp, (FileStamp{3, -42}));
    }
    EXPECT_EQ(facts.find("D:\\bad.exe"), nullptr);
}

// In the raw string the two backslashes reach the JSON as written, where they stand for one. The
// path is thus the same as the C++ literal "D:\\good.exe" looked up in the test.
const std::string good_member = R"("D:\\good.exe": {"size": 3, "modified": -42, "sha256": ")" + good_hex + "\"}";
// Left open after the comma: each row that uses it adds a second member and, unless it is meant to
// be cut off, the closing brace.
const std::string with_good = "{" + good_member + ", ";

// Each bad fact has a single flaw, so the row shows that this flaw alone drops it: size_negative,
// for one, has a valid digest. Digests must be of full length and in lower case. A cut inside the
// good fact loses it (not_json), but a cut inside the next one does not
// (cut_off_after_a_whole_fact), so facts read whole before the damage are kept.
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
                      DocumentCase{{"fact_not_an_object"}, with_good + R"("D:\\bad.exe": "x"})", true},
                      DocumentCase{{"cut_off_after_a_whole_fact"}, with_good + R"("D:\\bad.exe": {"size": 3, "mod)", true}),
    CaseName());

TEST(InstallerFacts, ARememberedFactIsFoundAfterTheNextLoad) {
    TempDir app;
    const AppPaths paths = app_paths_in(app.utf8());
    InstallerFacts facts;
    // The braces hold the stamp, the digest and empty details. There is no separate call to save,
    // so remember itself must write the document.
    facts.remember(paths, "/srv/安装包.exe", {{12, 34}, good_hex, {}});
    InstallerFacts again;
    again.load(paths);
    // Stops the test before the next line would go through a null pointer.
    ASSERT_NE(again.find("/srv/安装包.exe"), nullptr);
    EXPECT_EQ(again.find("/srv/安装包.exe")->stamp, (FileStamp{12, 34}));
}

// A batch as the background computation sends it: added to what is known,
// a path known before taking the new fact, all in one document.
TEST(InstallerFacts, ABatchIsAddedToWhatIsKnown) {
    TempDir app;
    const AppPaths paths = app_paths_in(app.utf8());
    InstallerFacts facts;
    facts.remember(paths, "/srv/a.exe", {{1, 1}, good_hex, {}});
    facts.remember(paths, "/srv/b.exe", {{2, 2}, good_hex, {}});
    std::map<std::string, RecordedFact> batch;
    // The path goes in twice, as the key and into the RecordedFact, and both must be the same.
    const auto add = [&batch](const std::string& path, InstallerFact fact) {
        batch.insert_or_assign(path, RecordedFact(path, std::move(fact)));
    };
    for (int i = 0; i < 3000; ++i) add("/srv/batch/" + std::to_string(i) + ".exe", {{3, 3}, good_hex, {}});
    // Already known with the stamp {2, 2}; the batch has to replace that fact, not add a second.
    add("/srv/b.exe", {{5, 5}, good_hex, {}});
    facts.remember_all(paths, std::move(batch));
    InstallerFacts again;
    again.load(paths);
    // Two known facts and 3000 new paths; b.exe is in both and counts once.
    EXPECT_EQ(again.json().size(), 3002u);
    ASSERT_NE(again.find("/srv/a.exe"), nullptr);
    EXPECT_EQ(again.find("/srv/b.exe")->stamp, (FileStamp{5, 5}));
    // What was loaded equals what the first object holds in memory, so memory and document did not
    // drift apart.
    EXPECT_EQ(again.json(), facts.json());
}

// The answer joined from the facts' texts reads exactly as the facts laid
// out anew would: escapes, text beyond ASCII, bytes that are not UTF-8.
TEST(InstallerFacts, TheAnswerJoinedFromTextsIsTheFactsLaidOutOnOneLine) {
    TempDir app;
    const AppPaths paths = app_paths_in(app.utf8());
    InstallerFacts facts;
    std::string empty;
    // With no facts the text must still be a complete object.
    facts.append_answer_text(empty);
    EXPECT_EQ(empty, "{}");

    InstallerDetails full;
    // Has quotes and a tab, which JSON must escape, and a character beyond the 16-bit range, which
    // takes four bytes in UTF-8.
    full.product_name = "示例 \"软件\"\t𠀀";
    full.product_version = "1.2";
    full.publisher = "Back\\slash Ltd";
    // The bytes FF and FE occur nowhere in valid UTF-8.
    full.description = std::string("bad \xff\xfe byte");
    full.file_version = "1.2.3.4";
    full.has_icon = true;
    full.has_signature = true;
    full.signer = "Kitbay 测试签名";
    full.signature_trust = SignatureTrust::untrusted;
    // The size does not fit in 32 bits, and the path has backslashes and Chinese characters, so
    // keys need the same care as values.
    facts.remember(paths, "D:\\安装包\\全.exe", {{123456789012ull, -5}, good_hex, full});
    facts.remember(paths, "/srv/plain.zip", {{0, 0}, good_hex, {}});
    InstallerDetails signed_only;
    signed_only.has_signature = true;
    // This modification time is above 2^53, so passing through a double could change it.
    facts.remember(paths, "C:\\\"quoted\".msi", {{7, 1700000000000000000}, good_hex, signed_only});

    std::string answer = "prefix ";
    facts.append_answer_text(answer);
    // The text is added behind what the string already held, and must match the facts laid out
    // afresh byte for byte.
    EXPECT_EQ(answer, "prefix " + single_line_text(facts.json()));
    // The document, written from the same texts, reads back as the same
    // facts (the bytes that are not UTF-8 as the replacement they were written as).
    InstallerFacts again;
    again.load(paths);
    std::string answered_again;
    again.append_answer_text(answered_again);
    // Skips the seven characters of "prefix ". The texts are compared rather than the facts,
    // because the first object may still hold the raw bytes that the document has as replacements.
    EXPECT_EQ(answered_again, answer.substr(7));
}

// A catalogue of many thousand installers: its facts are more than one JSON
// object of a request may hold, and all of them are found after a restart.
TEST(InstallerFacts, MoreFactsThanOneJsonObjectMayHoldAreAllLoadedBack) {
    TempDir app;
    const AppPaths paths = app_paths_in(app.utf8());
    InstallerFacts facts;
    std::map<std::string, RecordedFact> batch;
    // Taken from the limit itself, so the test stays above it if the limit changes.
    const std::size_t count = max_json_object_members + 500;
    for (std::size_t i = 0; i < count; ++i) {
        const std::string path = "D:\\安装包\\" + std::to_string(i) + ".exe";
        InstallerDetails details;
        details.product_name = "软件 " + std::to_string(i);
        details.has_signature = true;
        details.signer = "Kitbay";
        batch.insert_or_assign(path, RecordedFact(path, {{i, 7}, good_hex, details}));
    }
    facts.remember_all(paths, std::move(batch));
    InstallerFacts again;
    again.load(paths);
    // The count shows that none were lost; the lookup below samples one fact to see that its
    // details came back too.
    EXPECT_EQ(again.json().size(), count);
    const InstallerFact* last = again.find("D:\\安装包\\" + std::to_string(count - 1) + ".exe");
    ASSERT_NE(last, nullptr);
    EXPECT_EQ(last->details.product_name, "软件 " + std::to_string(count - 1));
    EXPECT_EQ(last->details.signer, "Kitbay");
}

// The signature's members, loaded back as written; documents written before
// signers and trust were read still load.
struct SignatureMembersCase : CaseRow {
    // Begins with a comma when not empty, since it is pasted in right after the digest.
    std::string members;  // past size, modified and sha256
    ordered_json expected;  // fact_members past size and sha256
};

class InstallerFactsSignature : public ::testing::TestWithParam<SignatureMembersCase> {};

TEST_P(InstallerFactsSignature, LoadsAsTheyWereWritten) {
    TempDir app;
    const AppPaths paths = app_paths_in(app.utf8());
    write_file(app.path() / "data" / facts_file,
               R"({"D:\\good.exe": {"size": 3, "modified": -42, "sha256": ")" + good_hex + "\"" + GetParam().members + "}}");
    InstallerFacts facts;
    facts.load(paths);
    const InstallerFact* found = facts.find("D:\\good.exe");
    ASSERT_NE(found, nullptr);
    // Size and digest are the same in each row and are taken out, so a row lists only the
    // signature's members.
    ordered_json members = fact_members(*found);
    members.erase("size");
    members.erase("sha256");
    EXPECT_EQ(members, GetParam().expected) << GetParam().name;
}

// has_signature decides: without it a signer and a trust are dropped. With it, a trust that is
// missing or an unknown text such as "maybe" becomes not_checked, and a signer that is not text is
// left out. None of these flaws costs the whole fact, unlike a bad digest or size.
INSTANTIATE_TEST_SUITE_P(
    Cases, InstallerFactsSignature,
    ::testing::Values(
        SignatureMembersCase{{"unsigned"}, "", ordered_json::object()},
        SignatureMembersCase{{"signed_and_trusted"},
                             R"(, "has_signature": true, "signer": "示例科技", "signature_trust": "trusted")",
                             {{"has_signature", true}, {"signer", "示例科技"}, {"signature_trust", "trusted"}}},
        SignatureMembersCase{{"signer_unknown"}, R"(, "has_signature": true, "signature_trust": "untrusted")",
                             {{"has_signature", true}, {"signature_trust", "untrusted"}}},
        SignatureMembersCase{{"written_before_trust"}, R"(, "has_signature": true)",
                             {{"has_signature", true}, {"signature_trust", "not_checked"}}},
        SignatureMembersCase{{"trust_unknown_text"}, R"(, "has_signature": true, "signature_trust": "maybe")",
                             {{"has_signature", true}, {"signature_trust", "not_checked"}}},
        SignatureMembersCase{{"signer_not_text"}, R"(, "has_signature": true, "signer": 7, "signature_trust": "trusted")",
                             {{"has_signature", true}, {"signature_trust", "trusted"}}},
        SignatureMembersCase{{"members_without_signature"}, R"(, "signer": "x", "signature_trust": "trusted")",
                             ordered_json::object()}),
    CaseName());

TEST(InstallerFacts, ASignatureIsFoundAfterTheNextLoad) {
    TempDir app;
    const AppPaths paths = app_paths_in(app.utf8());
    InstallerDetails details;
    details.has_signature = true;
    details.signer = "Kitbay 测试签名";
    details.signature_trust = SignatureTrust::untrusted;
    InstallerFacts facts;
    facts.remember(paths, "/srv/signed.exe", {{12, 34}, good_hex, details});
    InstallerFacts again;
    again.load(paths);
    ASSERT_NE(again.find("/srv/signed.exe"), nullptr);
    EXPECT_EQ(fact_members(*again.find("/srv/signed.exe")), fact_members(*facts.find("/srv/signed.exe")));
    // Names the signer outright, since the comparison above would also hold if both sides had lost
    // it.
    EXPECT_EQ(fact_members(*again.find("/srv/signed.exe"))["signer"], "Kitbay 测试签名");
}

}  // namespace
}  // namespace kitbay::test
