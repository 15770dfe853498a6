/*
 * Both identity_of overloads come down to one query on a handle, either the open file's own or one
 * opened on the path for its attributes.
 */
#include <windows.h>

#include "catalogue/files/attribute_handle_win32.h"
#include "catalogue/files/file_identity.h"

namespace kitbay {
namespace {

std::optional<FileIdentity> identity_of_handle(HANDLE handle) {
    BY_HANDLE_FILE_INFORMATION info{};
    if (!::GetFileInformationByHandle(handle, &info)) return std::nullopt;
    // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32;
    // high 1 and low 2 give 4294967298.
    return FileIdentity{info.dwVolumeSerialNumber,
                        (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

std::optional<FileIdentity> identity_of(const OpenFile& file) {
    if (!file.is_open()) return std::nullopt;
    return identity_of_handle(reinterpret_cast<HANDLE>(file.native()));
}

std::optional<FileIdentity> identity_of(const std::filesystem::path& path) {
    AttributeHandle handle(path);
    if (!handle.is_open()) return std::nullopt;
    return identity_of_handle(handle.get());
}

}  // namespace kitbay
