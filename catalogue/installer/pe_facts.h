#pragma once
// Facts that a Windows program file (.exe, .dll: PE32 and PE32+) tells about
// itself: its version strings, its icon and where its Authenticode signature
// lies. The same code reads them in both builds, without the Windows API, and
// it reads only headers and resource pieces: installers run to gigabytes.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>

namespace kitbay {

// Reads at most `size` bytes at `offset` into `data`; returns how many (0 at
// the end). May throw.
using ReadAt = std::function<std::size_t(std::uint64_t offset, char* data, std::size_t size)>;

// UTF-8, empty when the file does not give it.
struct VersionStrings {
    std::string product_name, company_name, file_description, file_version, product_version;
};

struct PeFacts {
    // From the RT_VERSION resource, in the language the file lists first.
    std::optional<VersionStrings> version;
    // A whole .ico file: the largest image of the first RT_GROUP_ICON.
    std::optional<std::string> icon;
    // Offset and size of the Authenticode certificate table (data directory 4:
    // a file offset, not an RVA), when present and inside the file.
    std::optional<std::pair<std::uint64_t, std::uint32_t>> certificate_table;
};

// What the reader reads at most, whatever the file claims.
struct PeLimits {
    static constexpr std::uint32_t sections = 96;  // the most older Windows loaders accept
    static constexpr std::uint32_t directory_entries = 4096;
    static constexpr std::uint32_t version_bytes = 64 * 1024;
    static constexpr std::uint32_t group_icon_bytes = 64 * 1024;
    static constexpr std::uint32_t icon_image_bytes = 4 * 1024 * 1024;
    static constexpr std::uint64_t total_bytes_read = 6 * 1024 * 1024;
};

// Nothing when the file is not a PE file; whatever is damaged is left out,
// never a crash. What `read_at` throws passes through: a failing disk is not
// a damaged file.
std::optional<PeFacts> read_pe_facts(std::uint64_t file_size, const ReadAt& read_at);

}  // namespace kitbay
