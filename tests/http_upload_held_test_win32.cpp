// The real thing under Windows' share modes: another program (antivirus,
// OneDrive) holds the fresh upload open without FILE_SHARE_DELETE for a
// second, so Windows refuses to move it; the upload still succeeds.
#include <windows.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server/system/utf8_path.h"
#include "support/catalogue_fixture.h"
#include "support/raw_connection.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

class HttpUploadHeldByAnotherProgram : public CatalogueFixture {
protected:
    // The upload's temporary file in the data folder, once there is one.
    fs::path temporary_file() {
        for (int i = 0; i < 500; ++i) {
            for (const std::string& name : names_in(server->data_dir()))
                if (name.rfind(".kitbay-tmp-", 0) == 0) return server->data_dir() / path_from_utf8(name);
            std::this_thread::sleep_for(20ms);
        }
        return {};
    }
};

TEST_F(HttpUploadHeldByAnotherProgram, IsStoredOnceItLetsGo) {
    const std::string head = "--" + form_boundary +
                             "\r\nContent-Disposition: form-data; name=\"file\"; filename=\"Setup.exe\"\r\n\r\n";
    const std::string content(64 * 1024, 'x');
    const std::string tail = "\r\n--" + form_boundary + "--\r\n";
    RawConnection connection(server->port());
    connection.send("POST /api/upload_installer HTTP/1.1\r\nHost: x\r\nCookie: session_token=" + admin->session_token +
                    "\r\nContent-Type: multipart/form-data; boundary=" + form_boundary + "\r\nContent-Length: " +
                    std::to_string(head.size() + content.size() + tail.size()) + "\r\n\r\n" + head + "MZ");
    const fs::path received = temporary_file();
    ASSERT_FALSE(received.empty());
    // Reads and writes shared, deletes (and so renames) not: as a scanner opens a file.
    HANDLE held = ::CreateFileW(received.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE) << ::GetLastError();
    connection.send(content.substr(2) + tail);
    std::this_thread::sleep_for(1s);
    ::CloseHandle(held);

    const std::string answer = connection.read_until("}", 20s);
    EXPECT_NE(answer.find("\"success\": true"), std::string::npos) << answer;
    EXPECT_EQ(read_file(uploads() / "Setup.exe"), "MZ" + content.substr(2));
}

}  // namespace
}  // namespace kitbay::test
