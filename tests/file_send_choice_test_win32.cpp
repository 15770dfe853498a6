#include "server/http/file_send.h"

#include <gtest/gtest.h>

#include "server/system/environment.h"

namespace kitbay {
namespace {

// CTest runs this in a fresh Wine prefix, which reports a workstation, and
// again in one set to Windows Server 2008 R2 (KITBAY_WINE_EDITION=server).
TEST(FileSendChoice, FollowsTheWindowsEdition) {
    ASSERT_FALSE(environment_variable("KITBAY_FILE_SENDER")) << "the method is forced: nothing to see";
    const bool server = environment_variable("KITBAY_WINE_EDITION").value_or("") == "server";
    EXPECT_EQ(system_file_send_method().name, server ? "transmit_file" : "overlapped_reads");
}

}  // namespace
}  // namespace kitbay
