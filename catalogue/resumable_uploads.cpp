/*
 * Keeps the table of resumable uploads in memory and mirrors each one to a part file and a JSON
 * state file that share its id. The state is built by upload_state and put on disk by
 * write_upload_state; at start load_resumable_uploads reads it back, checks it and fills the
 * table. Lookups go by id and owner, and expired entries are handed to the caller, which gets them
 * already out of the table but with their files still on disk. The table takes no lock of its own.
 */
#include "catalogue/resumable_uploads.h"

#include <system_error>

#include "catalogue/received_upload.h"
#include "server/files/file_bytes.h"
#include "server/system/clock.h"
#include "server/system/platform.h"
#include "server/system/random_bytes.h"
#include "server/system/system_path.h"
#include "server/system/utf8_path.h"
#include "server/text/ascii_text.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t upload_id_bytes = 16;
const std::string file_prefix = ".kitbay-upload-";
const std::string part_suffix = ".part";
const std::string state_suffix = ".json";

fs::path uploads_folder(const AppPaths& paths) { return path_from_utf8(get_data_dir(paths)) / "uploads"; }

// As new_upload_id makes them.
bool is_upload_id(const std::string& id) {
    if (id.size() != 2 * upload_id_bytes) return false;
    for (char c : id)
        if (hex_digit_value(c) < 0 || (c >= 'A' && c <= 'F')) return false;
    return true;
}

// The upload a state file describes; nothing when it is not one of ours.
std::shared_ptr<ResumableUpload> upload_from_state(const ordered_json& state) {
    auto upload = std::make_shared<ResumableUpload>();
    upload->id = state.at("id").get<std::string>();
    upload->owner = state.at("owner").get<std::string>();
    upload->length = state.at("length").get<std::uint64_t>();
    // Cleaned again: the state is a file that others than this server may have written.
    upload->file_name = upload_file_name(state.at("fileName").get<std::string>());
    if (upload->file_name.empty() || unsupported_format(upload->file_name)) throw std::runtime_error("not an installer");
    for (const auto& [name, value] : state.at("fields").items()) upload->fields[name] = value.get<std::string>();
    upload->metadata = state.at("metadata").get<std::string>();
    // An offset beyond the length is cut to it: 120 of 100 loads as 100. promised() subtracts
    // without a check, so received must not exceed length.
    upload->offset = std::min(state.at("offset").get<std::uint64_t>(), upload->length);
    // Nothing waits in a lane after a restart, so both counters start at the durable offset.
    upload->received = upload->offset;
    upload->expires = state.at("expires").get<std::int64_t>();
    if (state.contains("result")) upload->result = state.at("result");
    return upload;
}

}  // namespace

std::string new_upload_id() {
    unsigned char bytes[upload_id_bytes];
    fill_random_bytes(bytes, sizeof bytes);
    std::string id;
    for (unsigned char byte : bytes) append_lower_hex(id, byte);
    return id;
}

// A clock that is set must answer in seconds; the system's milliseconds are divided down, 1999
// giving 1.
std::int64_t ResumableUploads::now() const { return clock ? clock() : unix_milliseconds() / 1000; }

std::shared_ptr<ResumableUpload> ResumableUploads::find(const std::string& id, const std::string& owner) const {
    auto found = uploads_.find(id);
    if (found == uploads_.end() || found->second->owner != owner) return nullptr;
    return found->second;
}

// An entry already under the same id is replaced.
void ResumableUploads::add(std::shared_ptr<ResumableUpload> upload) {
    const std::string id = upload->id;
    uploads_[id] = std::move(upload);
}

// Counts from received, not offset: with length 100, received 40 and offset 30 it adds 60. An
// upload with a result adds nothing.
std::uint64_t ResumableUploads::promised() const {
    std::uint64_t bytes = 0;
    for (const auto& [id, upload] : uploads_)
        if (!upload->result) bytes += upload->length - upload->received;
    return bytes;
}

std::vector<std::shared_ptr<ResumableUpload>> ResumableUploads::take_expired() {
    std::vector<std::shared_ptr<ResumableUpload>> expired;
    const std::int64_t time = now();
    for (auto it = uploads_.begin(); it != uploads_.end();) {
        const ResumableUpload& upload = *it->second;
        // An upload past its time stays while a request writes it or its entry is being made, and
        // goes at a later call.
        if (upload.expires <= time && upload.writer == 0 && !upload.storing) {
            // The pointer is copied before the erase, which would otherwise drop the table's hold
            // on the upload.
            expired.push_back(it->second);
            it = uploads_.erase(it);
        } else {
            ++it;
        }
    }
    return expired;
}

fs::path upload_part_path(const AppPaths& paths, const std::string& id) {
    return uploads_folder(paths) / path_from_utf8(file_prefix + id + part_suffix);
}

fs::path upload_state_path(const AppPaths& paths, const std::string& id) {
    return uploads_folder(paths) / path_from_utf8(file_prefix + id + state_suffix);
}

// The offset comes from the caller and upload.offset is not read, so the state says exactly what
// the caller vouches for.
ordered_json upload_state(const ResumableUpload& upload, std::uint64_t offset) {
    ordered_json state;
    state["id"] = upload.id;
    state["owner"] = upload.owner;
    state["length"] = upload.length;
    state["offset"] = offset;
    state["fileName"] = upload.file_name;
    state["fields"] = ordered_json::object();
    for (const auto& [name, value] : upload.fields) state["fields"][name] = value;
    state["metadata"] = upload.metadata;
    state["expires"] = upload.expires;
    if (upload.result) state["result"] = *upload.result;
    return state;
}

void write_upload_state(const AppPaths& paths, const std::string& id, const ordered_json& state) {
    platform::write_file_atomically(upload_state_path(paths, id), single_line_text(state));
}

void remove_upload_files(const AppPaths& paths, const std::string& id) {
    // Errors are dropped, so a part file that is absent or cannot be removed does not keep the
    // state file from being tried.
    std::error_code ignored;
    fs::remove(system_path(upload_part_path(paths, id)), ignored);
    fs::remove(system_path(upload_state_path(paths, id)), ignored);
}

void load_resumable_uploads(ResumableUploads& uploads, const AppPaths& paths) {
    std::error_code ec;
    const fs::path folder = uploads_folder(paths);
    std::vector<std::string> parts;
    // A folder that cannot be listed counts as empty.
    for (const FolderName& entry : folder_names(folder).value_or(std::vector<FolderName>())) {
        const std::string name = path_to_utf8(entry.name);
        if (name.rfind(file_prefix, 0) != 0) continue;
        if (ends_with(name, part_suffix)) {
            parts.push_back(name.substr(file_prefix.size(), name.size() - file_prefix.size() - part_suffix.size()));
            continue;
        }
        if (!ends_with(name, state_suffix)) continue;
        // The id comes from the file name, so the files can be removed even when the state inside
        // is unreadable.
        const std::string id = name.substr(file_prefix.size(), name.size() - file_prefix.size() - state_suffix.size());
        try {
            auto upload = upload_from_state(parse_json_text(read_file_bytes(folder / entry.name)));
            // A state copied or renamed to another id is refused here, and the catch below removes
            // the files under the name it was found by.
            if (upload->id != id || !is_upload_id(id)) throw std::runtime_error("state of another upload");
            // An upload expiring this very second is already over, as in take_expired.
            if (upload->expires <= uploads.now()) {
                remove_upload_files(paths, id);
                continue;
            }
            uploads.add(std::move(upload));
        } catch (const std::exception&) {
            remove_upload_files(paths, id);
        }
    }
    // Bytes whose state never reached the disk cannot be resumed.
    for (const std::string& id : parts)
        if (!fs::exists(system_path(upload_state_path(paths, id)), ec)) remove_upload_files(paths, id);
}

}  // namespace kitbay
