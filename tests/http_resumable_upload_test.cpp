// The resumable upload over real sockets: an upload made in pieces, cut at
// every phase and resumed, across a restart, expired, refused before its
// bytes, kept from other administrators, and finished into the same entry as
// the form upload's.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <regex>
#include <thread>

#include "app/app.h"
#include "server/system/sha256.h"
#include "server/system/utf8_path.h"
#include "support/case_names.h"
#include "support/catalogue_fixture.h"
#include "support/raw_connection.h"
#include "support/zip_reader.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// Takes three bytes at a time as 24 bits and writes them as four characters of 6 bits each. One or
// two bytes left over are filled up with "=": "a" gives "YQ==" and "ab" gives "YWI=". Empty input
// gives an empty string.
std::string base64(const std::string& bytes) {
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Written as an addition because the size is unsigned: size minus 2 would wrap round to a huge
    // number for an input of fewer than two bytes.
    for (; i + 2 < bytes.size(); i += 3) {
        // The casts matter for the UTF-8 names in these tests. Where char is signed, a byte above
        // 127 would become negative and set the bits of its neighbours.
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
        for (int shift : {18, 12, 6, 0}) out += alphabet[(v >> shift) & 63];
    }
    if (i + 1 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16;
        out += {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == bytes.size()) {
        const unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
        out += {alphabet[(v >> 18) & 63], alphabet[(v >> 12) & 63], alphabet[(v >> 6) & 63], '='};
    }
    return out;
}

// Builds the value of Upload-Metadata: each key, a space and its value in base64, with commas
// between the pairs. A filename of a.exe becomes "filename YS5leGU=". Base64 has neither commas
// nor spaces, so a value may hold any bytes; keys are sent as they stand.
std::string metadata(const std::vector<std::pair<std::string, std::string>>& pairs) {
    std::string text;
    for (const auto& [key, value] : pairs) text += (text.empty() ? "" : ",") + key + " " + base64(value);
    return text;
}

// Bytes that differ at every offset, so a piece written twice or skipped shows.
std::string installer_bytes(std::size_t size) {
    std::string bytes(size, '\0');
    // The start is fixed, so the same size gives the same bytes on each run. It must not be zero:
    // the shifts and exclusive ors below would then yield zero for ever.
    std::uint32_t x = 2463534242u;
    for (char& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x);
    }
    return bytes;
}

// Hashes the content in one go, as the measure for the digest the server reports for bytes that
// reached it in pieces or across a restart.
std::string sha256_hex(const std::string& bytes) {
    Sha256 hash;
    hash.update(bytes);
    return digest_hex(hash.finish());
}

class HttpResumableUpload : public CatalogueFixture {
protected:
    // Adds the protocol version, replacing one already in the map. Tests that need a missing or
    // different version must therefore hand their headers to the client directly.
    static std::map<std::string, std::string> tus(std::map<std::string, std::string> headers = {}) {
        headers["Tus-Resumable"] = "1.0.0";
        return headers;
    }

    // Checks nothing itself and takes the client as an argument, so that a refused creation by
    // someone not logged in can be tested with it too.
    HttpResult create(HttpClient& client, std::uint64_t length, const std::string& meta) {
        return client.request(http::verb::post, "/api/uploads/",
                              {"", "", tus({{"Upload-Length", std::to_string(length)}, {"Upload-Metadata", meta}})});
    }

    // Makes an upload of `length` bytes named `file_name`; its URL.
    std::string create_upload(std::uint64_t length, const std::string& file_name = "Setup.exe",
                              std::vector<std::pair<std::string, std::string>> fields = {}) {
        // The file name goes first and the other fields follow in their given order. The vector is
        // the function's own copy, so the caller's is not changed.
        fields.insert(fields.begin(), {"filename", file_name});
        HttpResult answer = create(*admin, length, metadata(fields));
        EXPECT_EQ(answer.status, 201) << answer.body;
        const std::string url = answer.header("Location");
        // The location is a path without a host, and the other helpers use it as their request
        // target unchanged. EXPECT is used since ASSERT cannot leave a function that returns a
        // value.
        EXPECT_TRUE(std::regex_match(url, std::regex("/api/uploads/[0-9a-f]{32}"))) << url;
        return url;
    }

    // The caller states the offset, and nothing here compares it with what the server holds, so a
    // piece can also be sent for a wrong place or after the upload has gone.
    HttpResult patch(HttpClient& client, const std::string& url, std::uint64_t offset, const std::string& bytes) {
        return client.request(http::verb::patch, url,
                              {bytes, "application/offset+octet-stream", tus({{"Upload-Offset", std::to_string(offset)}})});
    }

    HttpResult head(HttpClient& client, const std::string& url) {
        return client.request(http::verb::head, url, {"", "", tus()});
    }

    // Asks as the administrator who made the upload, as other accounts are answered 404. An answer
    // without the header makes stoull throw, which ends the test as failed.
    std::uint64_t offset_of(const std::string& url) {
        HttpResult answer = head(*admin, url);
        EXPECT_EQ(answer.status, 200);
        return std::stoull(answer.header("Upload-Offset"));
    }

    // Sends the rest of `content` from the offset the server states, in pieces.
    void send_rest(const std::string& url, const std::string& content, std::size_t piece = 300 * 1024) {
        std::uint64_t offset = offset_of(url);
        while (offset < content.size()) {
            // substr shortens the last piece by itself: 3 MB and 5 bytes in pieces of 1 MB take
            // four requests, the last with 5 bytes. Empty content sends no request at all.
            HttpResult answer = patch(*admin, url, offset, content.substr(offset, piece));
            ASSERT_EQ(answer.status, 204) << answer.body;
            // Goes on from the offset in the answer and does not add the piece's size, so the
            // server's own count decides what is sent next. The assertion above ends the loop at a
            // refusal, which would otherwise be repeated.
            offset = std::stoull(answer.header("Upload-Offset"));
        }
    }

    // The header of the admin's PATCH of `length` bytes at `offset`, for a raw connection.
    std::string patch_header(const std::string& url, std::uint64_t offset, std::uint64_t length) const {
        // Written by hand because the declared length is a promise the tests break: the server is
        // left waiting for bytes that do not come. The session token is the admin's, so the
        // request passes as the owner's.
        return "PATCH " + url + " HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: session_token=" + admin->session_token +
               "\r\nTus-Resumable: 1.0.0\r\nContent-Type: application/offset+octet-stream\r\nUpload-Offset: " +
               std::to_string(offset) + "\r\nContent-Length: " + std::to_string(length) + "\r\n\r\n";
    }

    // A PATCH whose connection is cut (reset) after `sent` bytes of its body.
    void cut_patch(const std::string& url, std::uint64_t offset, const std::string& content, std::size_t sent) {
        RawConnection connection(server->port());
        // Declares everything from the offset to the end but sends only the first part of it, so
        // to the server the request is unfinished when the connection goes.
        connection.send(patch_header(url, offset, content.size() - offset) + content.substr(offset, sent));
        // Long enough for the server to have read what was sent before the reset.
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        connection.reset();
    }

    // The upload's offset once it stops moving: the cut request's bytes made durable.
    std::uint64_t settled_offset(const std::string& url) {
        std::uint64_t offset = offset_of(url);
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            const std::uint64_t now = offset_of(url);
            // The first three readings cannot end the wait even when they are equal, because the
            // server may not have noticed the cut yet. The earliest return is thus after four
            // pauses, 200 ms. After 50 pauses, 2.5 seconds, the last reading is returned and the
            // caller's comparison decides.
            if (now == offset && i > 2) break;
            offset = now;
        }
        return offset;
    }

    std::vector<std::string> stored_installers() {
        std::vector<std::string> names;
        for (const std::string& name : names_in(uploads()))
            if (name.rfind(".kitbay-", 0) != 0) names.push_back(name);
        return names;
    }
};

TEST_F(HttpResumableUpload, OptionsTellWhatTheServerSupports) {
    // This request is given no Tus-Resumable header: a client asks here which versions there are,
    // before it can name one.
    HttpResult answer = admin->request(http::verb::options, "/api/uploads/");
    EXPECT_EQ(answer.status, 204);
    EXPECT_EQ(answer.header("Tus-Version"), "1.0.0");
    EXPECT_EQ(answer.header("Tus-Resumable"), "1.0.0");
    EXPECT_EQ(answer.header("Tus-Extension"), "creation,termination,expiration");
    EXPECT_GT(std::stoull(answer.header("Tus-Max-Size")), 0u);
}

TEST_F(HttpResumableUpload, PiecesMakeTheEntryTheFormUploadMakes) {
    const std::string content = installer_bytes(3 * 1024 * 1024 + 5);
    // The values are untidy on purpose. Of the Windows path only "Setup.EXE" may remain, and the
    // name and category lose the blanks around them, the wide ideographic space included, while
    // the space inside the name stays.
    const std::string url = create_upload(content.size(), "D:\\软件\\Setup.EXE",
                                          {{"name", "  安装 程序　"}, {"version", "1.2"}, {"categoryId", " tools "},
                                           {"remark", "备注"}});
    EXPECT_EQ(offset_of(url), 0u);
    send_rest(url, content, 1024 * 1024);
    EXPECT_EQ(offset_of(url), content.size());

    // A GET of the upload's own URL hands out the result, in the same shape as the form upload's
    // answer.
    HttpResult result = admin->get(url);
    ASSERT_EQ(result.status, 200) << result.body;
    const ordered_json resumed = result.json();
    EXPECT_EQ(member_names(resumed), (std::vector<std::string>{"success", "message", "software", "facts"}));
    EXPECT_EQ(resumed["message"], "上传成功");
    EXPECT_EQ(resumed["software"]["filePath"], server_data_path("uploads/Setup.EXE"));
    EXPECT_EQ(resumed["software"]["name"], "安装 程序");
    EXPECT_EQ(resumed["facts"]["sha256"], sha256_hex(content));
    EXPECT_TRUE(read_file(uploads() / "Setup.EXE") == content);

    // The same file through the form: the same entry beside it, under the collision rule.
    const ordered_json form = upload({{"file", "Setup.EXE", content},
                                      {"name", std::nullopt, "安装 程序"},
                                      {"version", std::nullopt, "1.2"},
                                      {"categoryId", std::nullopt, "tools"},
                                      {"remark", std::nullopt, "备注"}})
                                  .json();
    // The name is taken by the first upload, so a number is added. The extension comes out in
    // lower case on the numbered name, while the first file kept "EXE" as sent.
    EXPECT_EQ(form["software"]["filePath"], server_data_path("uploads/Setup_1.exe"));
    EXPECT_EQ(form["facts"], resumed["facts"]);
    // What a kit's zip names its member by, taken as the pieces were written.
    EXPECT_EQ(written_fact(resumed["software"]["filePath"])["crc32"], crc32_of(content));
    const ordered_json software = data_json("app_data.json")["software"];
    ASSERT_EQ(software.size(), 2u);
    // The members that have to agree between the two ways of uploading. The path is not among
    // them, as the two files lie side by side under different names.
    for (const char* member : {"categoryId", "name", "version", "fileSize", "fileType", "addedDate", "remark"})
        EXPECT_EQ(software[0][member], software[1][member]) << member;
    const ordered_json log = logs();
    EXPECT_EQ(log[0]["detail"], log[1]["detail"]);
    EXPECT_EQ(log[1]["action"], "upload");
    // 3 MB and 5 bytes round to 3.0, and the name is the trimmed one.
    EXPECT_EQ(log[1]["detail"], "安装 程序 (3.0MB)");
    EXPECT_EQ(stored_installers(), (std::vector<std::string>{"Setup.EXE", "Setup_1.exe"}));
}

struct CutCase : CaseRow {
    std::size_t sent;  // bytes of the body sent before the connection is reset
};

// Joins the upload helpers with the table of cuts, so each row runs as a test of its own with a
// fresh fixture.
class HttpResumableUploadCut : public HttpResumableUpload, public ::testing::WithParamInterface<CutCase> {};

TEST_P(HttpResumableUploadCut, ResumesFromWhatArrived) {
    const std::string content = installer_bytes(700 * 1024);
    const std::string url = create_upload(content.size());
    // A first piece of 100 KB is complete before the cut, so the broken request begins in the
    // middle of the file and leaves 600 KB to declare.
    ASSERT_EQ(patch(*admin, url, 0, content.substr(0, 100 * 1024)).status, 204);
    cut_patch(url, 100 * 1024, content, GetParam().sent);
    // What the server states it holds is what it received, never beyond.
    const std::uint64_t offset = settled_offset(url);
    // Both parts count: for the cut after 1000 bytes this is 102400 + 1000 = 103400. A smaller
    // number would mean that received bytes were thrown away.
    EXPECT_EQ(offset, 100 * 1024 + GetParam().sent);
    // Starts from the server's offset again, so the row cut one byte before the end sends just
    // that byte here.
    send_rest(url, content);
    const ordered_json result = admin->get(url).json();
    EXPECT_EQ(result["success"], true) << result.dump();
    EXPECT_EQ(result["facts"]["sha256"], sha256_hex(content));
    EXPECT_TRUE(read_file(uploads() / "Setup.exe") == content);
}

INSTANTIATE_TEST_SUITE_P(HttpCases, HttpResumableUploadCut,
                         ::testing::Values(CutCase{"before_any_byte", 0}, CutCase{"within_the_first_block", 1000},
                                           CutCase{"at_a_block_boundary", 128 * 1024},
                                           CutCase{"after_several_blocks", 450 * 1024},
                                           CutCase{"one_byte_before_the_end", 600 * 1024 - 1}),
                         CaseName());

TEST_F(HttpResumableUpload, ARestartResumesTheUpload) {
    const std::string content = installer_bytes(900 * 1024);
    const std::string url = create_upload(content.size(), "tool.msi");
    ASSERT_EQ(patch(*admin, url, 0, content.substr(0, 400 * 1024)).status, 204);
    restart_server();
    // The offset must come from what was kept on disk, as the process that took the 400 KB has
    // ended.
    EXPECT_EQ(offset_of(url), 400 * 1024u);
    send_rest(url, content);
    const ordered_json result = admin->get(url).json();
    EXPECT_EQ(result["success"], true) << result.dump();
    // The bytes before the restart are read once, at the end, for both digests.
    EXPECT_EQ(result["facts"]["sha256"], sha256_hex(content));
    EXPECT_EQ(written_fact(result["software"]["filePath"])["crc32"], crc32_of(content));
    EXPECT_TRUE(read_file(uploads() / "tool.msi") == content);
    // The answer outlives a restart too.
    restart_server();
    // The whole answer is compared, so asking again after the restart must return the stored
    // result and not make a second entry.
    EXPECT_EQ(admin->get(url).json(), result);
}

TEST_F(HttpResumableUpload, AHangingRequestIsTakenOver) {
    const std::string content = installer_bytes(500 * 1024);
    const std::string url = create_upload(content.size());
    // A connection the network left hanging: half its body sent, then silence.
    RawConnection hanging(server->port());
    // Declares 500 KB and sends 200 KB. The connection stays open, so the server gets no sign that
    // the rest will not come.
    hanging.send(patch_header(url, 0, content.size()) + content.substr(0, 200 * 1024));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(offset_of(url), 200 * 1024u);
    // The rest arrives over another connection while the first request is still open. Without a
    // takeover the two would compete for the same upload.
    send_rest(url, content);
    EXPECT_EQ(admin->get(url).json()["success"], true);
    // The hanging request writes nothing more once taken over.
    hanging.send(content.substr(200 * 1024, 1000));
    EXPECT_TRUE(read_file(uploads() / "Setup.exe") == content);
}

struct RefusalCase : CaseRow {
    http::verb method;
    std::string target;  // "<url>" stands for the upload's URL
    std::map<std::string, std::string> headers;
    std::string content_type;
    std::string body;
    int status;
    std::string message;  // of the envelope, when the refusal carries one
};

class HttpResumableUploadRefusals : public HttpResumableUpload, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(HttpResumableUploadRefusals, RefuseAndLeaveTheUploadAsItWas) {
    const RefusalCase& c = GetParam();
    // Each row gets an upload of 10 bytes that holds 5, even the rows that try to create another
    // one. The offsets and lengths in the table are chosen against these numbers.
    const std::string url = create_upload(10);
    ASSERT_EQ(patch(*admin, url, 0, "01234").status, 204);
    const std::string target = c.target == "<url>" ? url : c.target;
    // The row's headers go out as they are, without the fixture's version header, because some
    // rows are about that header being absent or different.
    HttpResult answer = admin->request(c.method, target, {c.body, c.content_type, c.headers});
    EXPECT_EQ(answer.status, c.status) << answer.body;
    if (!c.message.empty()) {
        EXPECT_EQ(answer.json()["message"], c.message);
    }
    // A refusal must neither move the offset nor end the upload: 5 bytes are still held, even
    // after a piece with a wrong offset or one that was too long.
    EXPECT_EQ(offset_of(url), 5u);
    EXPECT_EQ(stored_installers(), std::vector<std::string>{});
}

const std::string octets = "application/offset+octet-stream";
// Does the same as the fixture's tus(), which is a protected member and so cannot be called from
// the table of cases at namespace scope.
std::map<std::string, std::string> versioned(std::map<std::string, std::string> headers) {
    headers["Tus-Resumable"] = "1.0.0";
    return headers;
}

// With 5 of 10 bytes held, offsets 3 and 7 both conflict, and six bytes at offset 5 would reach
// 11, one beyond the length. An empty last column leaves the wording unchecked. The length in the
// disk row is 2 to the power of 60, far beyond the disk of a test machine.
INSTANTIATE_TEST_SUITE_P(
    HttpCases, HttpResumableUploadRefusals,
    ::testing::Values(
        RefusalCase{"offset_behind", http::verb::patch, "<url>", versioned({{"Upload-Offset", "3"}}), octets, "abc", 409, ""},
        RefusalCase{"offset_ahead", http::verb::patch, "<url>", versioned({{"Upload-Offset", "7"}}), octets, "abc", 409, ""},
        RefusalCase{"no_offset", http::verb::patch, "<url>", versioned({}), octets, "abc", 400, ""},
        RefusalCase{"not_offset_octets", http::verb::patch, "<url>", versioned({{"Upload-Offset", "5"}}),
                    "application/octet-stream", "abc", 415, ""},
        RefusalCase{"beyond_the_length", http::verb::patch, "<url>", versioned({{"Upload-Offset", "5"}}), octets,
                    "abcdef", 413, ""},
        RefusalCase{"without_tus_version", http::verb::patch, "<url>", {{"Upload-Offset", "5"}}, octets, "abc", 412, ""},
        RefusalCase{"another_tus_version", http::verb::head, "<url>", {{"Tus-Resumable", "0.2.2"}}, "", "", 412, ""},
        RefusalCase{"unknown_upload", http::verb::head, "/api/uploads/0123456789abcdef0123456789abcdef", versioned({}),
                    "", "", 404, ""},
        RefusalCase{"unsupported_format", http::verb::post, "/api/uploads/",
                    versioned({{"Upload-Length", "600"}, {"Upload-Metadata", metadata({{"filename", "disc.ISO"}})}}), "",
                    "", 415, "不支持的文件格式：.iso"},
        RefusalCase{"no_file_name", http::verb::post, "/api/uploads/",
                    versioned({{"Upload-Length", "600"}, {"Upload-Metadata", metadata({{"name", "x"}})}}), "", "", 400,
                    "未收到文件"},
        RefusalCase{"no_length", http::verb::post, "/api/uploads/",
                    versioned({{"Upload-Metadata", metadata({{"filename", "a.exe"}})}}), "", "", 400, ""},
        RefusalCase{"more_than_the_disk_holds", http::verb::post, "/api/uploads/",
                    versioned({{"Upload-Length", "1152921504606846976"},
                               {"Upload-Metadata", metadata({{"filename", "a.exe"}})}}),
                    "", "", 413, "磁盘空间不足"},
        // A method override is not honoured: this stays a creation, here without its length.
        RefusalCase{"method_override", http::verb::post, "/api/uploads/", versioned({{"X-HTTP-Method-Override", "DELETE"}}),
                    "", "", 400, ""},
        RefusalCase{"cross_site", http::verb::patch, "<url>", versioned({{"Origin", "http://evil.example"}, {"Upload-Offset", "5"}}), octets, "abc",
                    403, "跨站请求被拒绝"}),
    CaseName());

TEST_F(HttpResumableUpload, OtherAccountsCannotTouchAnUpload) {
    const std::string url = create_upload(10);
    ASSERT_EQ(patch(*admin, url, 0, "01234").status, 204);
    add_user("second", "Second-Admin-1", "admin");
    add_user("viewer", "Viewer-Pass-1", "viewer");
    HttpClient other = logged_in("second", "Second-Admin-1");
    HttpClient viewer = logged_in("viewer", "Viewer-Pass-1");
    // The second administrator has the role but not the upload, and gets the same 404 as for an id
    // that does not exist. The viewer lacks the role and gets 403, and a client without a login
    // gets 401.
    EXPECT_EQ(head(other, url).status, 404);
    EXPECT_EQ(patch(other, url, 5, "56789").status, 404);
    EXPECT_EQ(other.request(http::verb::delete_, url, {"", "", tus()}).status, 404);
    EXPECT_EQ(other.get(url).status, 404);
    EXPECT_EQ(head(viewer, url).status, 403);
    EXPECT_EQ(patch(viewer, url, 5, "56789").status, 403);
    HttpClient nobody = client();
    EXPECT_EQ(create(nobody, 10, metadata({{"filename", "a.exe"}})).status, 401);
    // The owner still finds 5 bytes: the refused pieces, and the refused delete above all, left no
    // trace.
    EXPECT_EQ(offset_of(url), 5u);
}

TEST_F(HttpResumableUpload, DeleteEndsTheUpload) {
    const std::string url = create_upload(10);
    ASSERT_EQ(patch(*admin, url, 0, "01234").status, 204);
    EXPECT_EQ(admin->request(http::verb::delete_, url, {"", "", tus()}).status, 204);
    EXPECT_EQ(head(*admin, url).status, 404);
    EXPECT_EQ(patch(*admin, url, 5, "56789").status, 404);
    // The files may go a little after the answer, so this waits up to 100 times 20 ms. It looks at
    // all names in the folder, because the upload's working files have to disappear as well.
    for (int i = 0; i < 100 && !names_in(uploads()).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(names_in(uploads()), std::vector<std::string>{});
}

TEST_F(HttpResumableUpload, DeleteEndsAnUploadWhosePatchWasJustCut) {
    const std::string content = installer_bytes(500 * 1024);
    const std::string url = create_upload(content.size());
    RawConnection hanging(server->port());
    hanging.send(patch_header(url, 0, content.size()) + content.substr(0, 200 * 1024));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    hanging.close();
    // Sent straight after the close, without waiting for the server to notice it. The delete may
    // therefore meet a request that is still writing, and must end the upload all the same.
    EXPECT_EQ(admin->request(http::verb::delete_, url, {"", "", tus()}).status, 204);
    for (int i = 0; i < 100 && !names_in(uploads()).empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(names_in(uploads()), std::vector<std::string>{});
}

TEST_F(HttpResumableUpload, TheResultWaitsForTheLastByte) {
    const std::string url = create_upload(10);
    ASSERT_EQ(patch(*admin, url, 0, "01234").status, 204);
    // 5 of 10 bytes are there. Asking early is a conflict, not an unknown upload, and it must not
    // create the catalogue.
    EXPECT_EQ(admin->get(url).status, 409);
    EXPECT_FALSE(data_file_exists("app_data.json"));
}

TEST_F(HttpResumableUpload, AnExpiredUploadIsGoneAtStart) {
    const std::string url = create_upload(10);
    ASSERT_EQ(patch(*admin, url, 0, "01234").status, 204);
    const std::string id = url.substr(url.rfind('/') + 1);
    // The state file is named by the id at the end of the URL, which lets the test reach it
    // without asking the server.
    const fs::path state = uploads() / (".kitbay-upload-" + id + ".json");
    ordered_json saved = parse_json_text(read_file(state));
    EXPECT_EQ(saved["offset"], 5);
    // An upload lives 24 hours from its last progress, so moving its end back by 25 hours puts it
    // about an hour into the past. The restart below makes the server read the changed file.
    saved["expires"] = saved["expires"].get<std::int64_t>() - 25 * 60 * 60;
    write_file(state, single_line_text(saved));
    restart_server();
    EXPECT_EQ(head(*admin, url).status, 404);
    EXPECT_EQ(names_in(uploads()), std::vector<std::string>{});
}

TEST_F(HttpResumableUpload, AnUploadWithoutProgressExpires) {
    // The fixture's server has to stop first, as the clock is set through the options of a new
    // one.
    server.reset();
    // Shared between the test and the clock function, which keeps its own reference and so can be
    // called for as long as the app exists. It is atomic because the test moves it while the
    // server's threads may read it.
    auto now = std::make_shared<std::atomic<std::int64_t>>(1'800'000'000);
    ServerOptions options;
    options.prepare_app = [now](App& app) { app.catalogue.resumable.clock = [now] { return now->load(); }; };
    start_server(options);
    const std::string url = create_upload(10);
    ASSERT_EQ(patch(*admin, url, 0, "01234").status, 204);
    // Exactly 24 hours after the clock's fixed time, which is 15 January 2027, 08:00 GMT.
    EXPECT_EQ(head(*admin, url).header("Upload-Expires"), "Sat, 16 Jan 2027 08:00:00 GMT");
    *now += 23 * 60 * 60;
    create_upload(10, "other.exe");
    // 23 hours on, the upload is still there. This reading does not count as progress: two hours
    // later, 25 after the last piece, the upload is gone although it was asked about in between.
    EXPECT_EQ(offset_of(url), 5u);
    *now += 2 * 60 * 60;
    create_upload(10, "third.exe");
    EXPECT_EQ(head(*admin, url).status, 404);
}

// What a server killed after the last byte was durable, before the entry
// was made, leaves in uploads/ for an upload of `content` named `file_name`.
void leave_finished_bytes(const fs::path& app_dir, const std::string& id, const std::string& content,
                          const std::string& file_name) {
    // Runs before the server's first start in this folder, so the folders may not exist yet.
    fs::create_directories(app_dir / "data" / "uploads");
    write_file(app_dir / "data" / "uploads" / (".kitbay-upload-" + id + ".part"), content);
    ordered_json state;
    state["id"] = id;
    state["owner"] = "admin";
    state["length"] = content.size();
    // An offset equal to the length marks the bytes as complete. Together with the missing result,
    // this is the state between the last byte and the entry.
    state["offset"] = content.size();
    state["fileName"] = file_name;
    state["fields"] = {{"version", "3.1"}};
    state["metadata"] = "";
    // Taken from the real clock, which this server uses too. An end in the past would have the
    // upload removed at the start, before the test could ask for it.
    state["expires"] = std::time(nullptr) + 3600;
    write_file(app_dir / "data" / "uploads" / (".kitbay-upload-" + id + ".json"), single_line_text(state));
}

const std::string kept_id = "0123456789abcdef0123456789abcdef";

// The restarted server makes the entry when the page asks for the result.
TEST_F(HttpResumableUpload, BytesAllInAtAKillAreStoredWhenTheResultIsAsked) {
    server.reset();
    const std::string content = installer_bytes(70 * 1024);
    ServerOptions options;
    // The function takes the content by reference, which holds because both live until the end of
    // the test. It runs before the server starts, so the files are found during the start.
    options.before_start = [&](const fs::path& app_dir) { leave_finished_bytes(app_dir, kept_id, content, "late.exe"); };
    start_server(options);
    const std::string url = "/api/uploads/" + kept_id;
    // The server takes up the upload from its files alone and reports it as full, so no further
    // piece is sent before the result is asked for.
    EXPECT_EQ(offset_of(url), content.size());
    const ordered_json result = admin->get(url).json();
    EXPECT_EQ(result["success"], true) << result.dump();
    // The state has no name among its fields, so the entry is named after the file without its
    // extension. The version, which is among them, must reach the catalogue.
    EXPECT_EQ(result["software"]["name"], "late");
    EXPECT_EQ(result["facts"]["sha256"], sha256_hex(content));
    EXPECT_EQ(data_json("app_data.json")["software"][0]["version"], "3.1");
    EXPECT_TRUE(read_file(uploads() / "late.exe") == content);
}

// The state is a file in data/: a name in it that climbs out is cleaned as the client's would be.
TEST_F(HttpResumableUpload, AStateFileCannotStoreOutsideTheUploads) {
    server.reset();
    ServerOptions options;
    options.before_start = [&](const fs::path& app_dir) {
        // Taken literally from data/uploads, the two steps up would end in the application folder.
        // The file has to land in uploads under its last name part, and the checks below look in
        // both folders above.
        leave_finished_bytes(app_dir, kept_id, "MZ", "../../escape.exe");
    };
    start_server(options);
    const ordered_json result = admin->get("/api/uploads/" + kept_id).json();
    EXPECT_EQ(result["software"]["filePath"], server_data_path("uploads/escape.exe")) << result.dump();
    EXPECT_FALSE(fs::exists(server->app_dir() / "escape.exe"));
    EXPECT_FALSE(fs::exists(server->data_dir() / "escape.exe"));
}

TEST_F(HttpResumableUpload, AnEmptyInstallerNeedsOneEmptyPatch) {
    const std::string url = create_upload(0, "empty.zip");
    // Creating an upload of length 0 does not finish it here; the empty piece at offset 0 does. It
    // is sent by hand because send_rest would find nothing left and make no request.
    EXPECT_EQ(patch(*admin, url, 0, "").status, 204);
    EXPECT_EQ(admin->get(url).json()["software"]["fileSize"], 0);
}

// The form upload refuses an unsupported file on its part's header: the
// answer comes while the client has sent a few bytes of a 600 MB body.
TEST_F(HttpResumableUpload, TheFormUploadRefusesBeforeTheFileIsSent) {
    const std::string part_head = "--" + form_boundary +
                                  "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"disc.iso\"\r\n"
                                  "Content-Type: application/octet-stream\r\n\r\n";
    RawConnection connection(server->port());
    // Announces 600 million bytes but sends only the part's header and 1000 bytes of the file. A
    // server that waited for the whole body would not answer, and the read below would not find
    // its end.
    connection.send("POST /api/upload_installer HTTP/1.1\r\nHost: 127.0.0.1\r\nCookie: session_token=" +
                    admin->session_token + "\r\nContent-Type: multipart/form-data; boundary=" + form_boundary +
                    "\r\nContent-Length: 600000000\r\n\r\n" + part_head + std::string(1000, 'x'));
    // Reads as far as the brace that closes the answer's JSON object, as the connection itself may
    // stay open.
    const std::string answer = connection.read_until("}");
    EXPECT_NE(answer.find("HTTP/1.1 200"), std::string::npos) << answer;
    EXPECT_NE(answer.find(R"({"success": false, "message": "不支持的文件格式：.iso"})"), std::string::npos) << answer;
    // The refusal comes so early that not even the uploads folder has been made.
    EXPECT_FALSE(fs::exists(uploads()));
}

}  // namespace
}  // namespace kitbay::test
