#pragma once
// What every way of uploading an installer shares once its bytes are in: the
// client's name cleaned and checked, the file moved under a free name in
// uploads/, its catalogue entry, its facts and its log entry, and the answer.
#include <atomic>
#include <filesystem>
#include <functional>
#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "catalogue/catalogue.h"
#include "server/http/http_types.h"
#include "server/system/sha256.h"

namespace kitbay {

// The client's file name as an upload keeps it: its folders dropped, made safe to create.
std::string upload_file_name(const std::string& client_name);

// The refusal of a name whose extension is no installer's ("不支持的文件格式："
// and the lower-cased extension); nothing when it is an installer's.
std::optional<std::string> unsupported_format(const std::string& file_name);

struct ReceivedUpload {
    // Cleaned by upload_file_name, not empty, with an installer's extension.
    std::string file_name;
    // The form texts as sent: name, version, categoryId, remark.
    std::map<std::string, std::string> fields;
    // On a worker: moves the received bytes to the stored name in uploads/,
    // waiting a while for a program that holds them (FileInUse after that);
    // a filesystem error when the name was taken meanwhile.
    std::function<void(const std::filesystem::path& stored, const std::atomic<bool>& stopping)> move_to;
    // The digests taken as the bytes arrived; without both the stored file
    // is read once on a worker.
    std::optional<Sha256Digest> digest;
    std::optional<std::uint32_t> crc32;
};

// Stores the file and records it; answers "上传成功" with the software and its
// facts. Failures throw, here or in the deferred work, as the route fails;
// the file, once moved into uploads/, stays there.
Response store_upload(Catalogue& catalogue, ReceivedUpload upload);

}  // namespace kitbay
