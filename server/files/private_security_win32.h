#pragma once
// The security a private file is created with on Windows: a DACL of one entry
// that grants the current user everything, protected, so that the folder's
// inheritable entries (Users, Administrators) do not join it. Wine keeps no
// DACL on its files, so the tests read it here, as it is handed to CreateFileW.
#include <windows.h>

#include <filesystem>
#include <vector>

namespace kitbay {

class PrivateSecurity {
public:
    // Throws filesystem_error naming `path` when the current user cannot be read.
    explicit PrivateSecurity(const std::filesystem::path& path);
    PrivateSecurity(const PrivateSecurity&) = delete;
    PrivateSecurity& operator=(const PrivateSecurity&) = delete;

    SECURITY_ATTRIBUTES* attributes() { return &attributes_; }
    PSID user() const;

private:
    std::vector<unsigned char> user_info_;  // TOKEN_USER and the SID it points into
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
};

}  // namespace kitbay
