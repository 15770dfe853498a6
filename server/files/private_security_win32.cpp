/*
 * Builds the attributes in steps that rest on each other: the process token gives the user's SID,
 * the SID sizes and fills the ACL, and the descriptor points to that ACL. The result holds raw
 * pointers into the object's own members, so it may be used only while the object lives.
 */
#include "server/files/private_security_win32.h"

#include "server/system/kernel_handle_win32.h"
#include "server/system/last_error_win32.h"

namespace kitbay {
namespace {

std::vector<unsigned char> current_user_info(const std::filesystem::path& path) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) throw_last_error("cannot read the current user", path);
    KernelHandle token(raw);
    // The call without a buffer is expected to fail and just report the size needed.
    DWORD size = 0;
    ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> info(size);
    if (size == 0 || !::GetTokenInformation(token.get(), TokenUser, info.data(), size, &size))
        throw_last_error("cannot read the current user", path);
    return info;
}

}  // namespace

PrivateSecurity::PrivateSecurity(const std::filesystem::path& path) : user_info_(current_user_info(path)) {
    // ACCESS_ALLOWED_ACE already contains the SID's first DWORD, so this is slightly more than the
    // entry takes.
    acl_.resize(sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(user()));
    PACL acl = reinterpret_cast<PACL>(acl_.data());
    if (!::InitializeAcl(acl, static_cast<DWORD>(acl_.size()), ACL_REVISION) ||
        !::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, user()) ||
        !::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        throw_last_error("cannot protect file", path);
    attributes_ = {sizeof attributes_, &descriptor_, FALSE};
}

PSID PrivateSecurity::user() const {
    return reinterpret_cast<const TOKEN_USER*>(user_info_.data())->User.Sid;
}

}  // namespace kitbay
