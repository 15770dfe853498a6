#include "server/files/private_file.h"

#include <windows.h>

#include <vector>

#include "server/system/kernel_handle_win32.h"
#include "server/system/last_error_win32.h"

namespace kitbay {
namespace {

// The SID of the user the process runs as, inside its TOKEN_USER buffer.
std::vector<unsigned char> current_user_token_info(const std::filesystem::path& path) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) throw_last_error("cannot read the current user", path);
    KernelHandle token(raw);
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, info.data(), size, &size))
        throw_last_error("cannot read the current user", path);
    return info;
}

}  // namespace

void write_private_file(const std::filesystem::path& path, const std::string& bytes) {
    std::vector<unsigned char> user_info = current_user_token_info(path);
    PSID user = reinterpret_cast<TOKEN_USER*>(user_info.data())->User.Sid;

    // One entry, full access for this user; protected, so the folder's
    // inheritable entries (Users, Administrators) do not join it.
    const DWORD acl_size = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user);
    std::vector<unsigned char> acl_buffer(acl_size);
    PACL acl = reinterpret_cast<PACL>(acl_buffer.data());
    SECURITY_DESCRIPTOR descriptor;
    if (!::InitializeAcl(acl, acl_size, ACL_REVISION) || !::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user) ||
        !::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        throw_last_error("cannot protect file", path);
    SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};

    KernelHandle file(::CreateFileW(path.wstring().c_str(), GENERIC_WRITE, 0, &attributes, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) throw_last_error("cannot create file", path);
    DWORD written = 0;
    if (!::WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
        written != bytes.size()) {
        const DWORD error = ::GetLastError();
        file.close();
        ::DeleteFileW(path.wstring().c_str());
        throw_file_error(error, "cannot write file", path);
    }
}

}  // namespace kitbay
