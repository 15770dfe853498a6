/*
 * Compares two paths by the identity each leads to; two failed lookups do not count as equal.
 */
#include "catalogue/files/file_identity.h"

namespace kitbay {

bool same_file(const std::filesystem::path& a, const std::filesystem::path& b) {
    const std::optional<FileIdentity> first = identity_of(a);
    const std::optional<FileIdentity> second = identity_of(b);
    return first && second && *first == *second;
}

}  // namespace kitbay
