// The first password's file: its DACL grants the current user alone and
// inherits nothing from the folder; nothing already there is replaced.
#include "server/files/private_file.h"

#include <windows.h>
#include <gtest/gtest.h>

#include <vector>

#include "server/files/private_security_win32.h"
#include "support/temp_dir.h"

namespace kitbay::test {
namespace {

namespace fs = std::filesystem;

// What CreateFileW is handed: Wine keeps no DACL on its files, Windows does.
TEST(PrivateFile, OnlyTheCurrentUserIsGrantedAnything) {
    TempDir dir;
    PrivateSecurity security(dir.path() / "first_password.txt");
    SECURITY_ATTRIBUTES* attributes = security.attributes();
    ASSERT_EQ(attributes->nLength, sizeof(SECURITY_ATTRIBUTES));
    EXPECT_FALSE(attributes->bInheritHandle);
    PSECURITY_DESCRIPTOR descriptor = attributes->lpSecurityDescriptor;
    ASSERT_TRUE(::IsValidSecurityDescriptor(descriptor));

    // Both flags start opposite to what the checks below expect, so a call that left them
    // untouched would fail the test.
    BOOL present = FALSE, defaulted = TRUE;
    PACL dacl = nullptr;
    ASSERT_TRUE(::GetSecurityDescriptorDacl(descriptor, &present, &dacl, &defaulted));
    ASSERT_TRUE(present);
    ASSERT_NE(dacl, nullptr) << "a null DACL grants everyone everything";
    EXPECT_FALSE(defaulted);
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    ASSERT_TRUE(::GetSecurityDescriptorControl(descriptor, &control, &revision));
    EXPECT_TRUE(control & SE_DACL_PROTECTED) << "the folder's entries must not be inherited";

    // With exactly one entry, entry 0 read below is the whole list, and no second account can hide
    // behind it.
    ASSERT_EQ(dacl->AceCount, 1);
    void* ace = nullptr;
    ASSERT_TRUE(::GetAce(dacl, 0, &ace));
    auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
    EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
    // GENERIC_ALL is compared unmapped because the descriptor is read as built; creating a file
    // would map it to file-specific rights.
    EXPECT_EQ(allowed->Mask, static_cast<ACCESS_MASK>(GENERIC_ALL));

    HANDLE token = nullptr;
    ASSERT_TRUE(::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token));
    // Asked without a buffer, the call fails but reports the size needed. A plain TOKEN_USER would
    // be too small, since the SID it points to is stored behind it in the same buffer.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> user(size);
    ASSERT_TRUE(::GetTokenInformation(token, TokenUser, user.data(), size, &size));
    ::CloseHandle(token);
    // The entry holds its SID inline, and SidStart is merely its first DWORD, so the address is
    // what EqualSid needs. The token's SID points into the vector, which must still exist here;
    // the token handle need not.
    EXPECT_TRUE(::EqualSid(reinterpret_cast<TOKEN_USER*>(user.data())->User.Sid, &allowed->SidStart));
}

TEST(PrivateFile, HoldsTheBytesGiven) {
    TempDir dir;
    const fs::path file = dir.path() / "first_password.txt";
    // The text ends in \r\n on purpose: a text-mode write on Windows would expand the \n and store
    // \r\r\n.
    write_private_file(file, "secret\r\n");
    EXPECT_EQ(read_file(file), "secret\r\n");
}

TEST(PrivateFile, NeverReplacesWhatIsThere) {
    TempDir dir;
    const fs::path target = dir.path() / "elsewhere.txt";
    write_file(target, "keep");
    EXPECT_THROW(write_private_file(target, "secret"), fs::filesystem_error);
    // The exception alone proves too little: a write that truncated the file first and failed
    // afterwards would throw as well.
    EXPECT_EQ(read_file(target), "keep");
}

}  // namespace
}  // namespace kitbay::test
