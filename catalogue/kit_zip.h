#pragma once
// The zip of a kit or a selection: 安装清单.txt, then each installer under its
// file name, stored, with every size and CRC-32 known before the answer
// starts, so the answer has an exact length, a strong ETag and ranges. The
// installers' bytes are sent as a download's are; only the headers between
// them are made in memory, a few KiB at a time.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "catalogue/download_log_rule.h"
#include "catalogue/files/file_identity.h"
#include "server/files/stored_zip.h"
#include "server/http/http_types.h"

namespace kitbay {

inline const std::string manifest_name = "安装清单.txt";

// An installer of the zip as it was found when the answer was made.
struct KitMember {
    std::string path;
    // Of its catalogue entry, and what the file says of its publisher.
    std::string entry_name;
    std::string version;
    std::string publisher;
    std::uint64_t size = 0;
    std::int64_t modified_ns = 0;
    FileIdentity identity;
    std::uint32_t crc32 = 0;
    std::string sha256;
};

struct KitZip {
    std::string title;
    std::vector<KitMember> members;
    // Member 0 of the zip: UTF-8 with a byte-order mark, CRLF line breaks.
    std::string manifest;
    // Its members: the manifest, then members in order.
    StoredZip zip;
    // Strong: from everything that decides the zip's bytes.
    std::string etag;
};

// The names the members are stored under: each file's name made safe,
// repeats (in any letter case, the manifest's name too) numbered "name (2).ext".
std::vector<std::string> kit_member_names(const std::vector<KitMember>& members);

// The manifest's text for these members under those names.
std::string kit_manifest(const std::string& title, const std::vector<KitMember>& members,
                         const std::vector<std::string>& names);

// Lays the zip out. On the service thread: the members' times are turned into local time.
std::shared_ptr<const KitZip> make_kit_zip(std::string title, std::vector<KitMember> members);

// The answer to a GET or HEAD of the zip: 200, 206 with Content-Range, 304
// or 416, saved under `file_name`; with what it sends, for the download log.
struct KitZipAnswer {
    Response answer;
    DownloadAnswer sent;
};
KitZipAnswer kit_zip_answer(std::shared_ptr<const KitZip> zip, const StringRequest& request,
                            const std::string& file_name);

}  // namespace kitbay
