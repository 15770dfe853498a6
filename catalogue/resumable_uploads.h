#pragma once
// The resumable uploads under way (and lately finished): each one's file in
// uploads/ as it grows, and its state in a file beside it, so that a restart
// of the server resumes an upload rather than starting it again.
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "server/files/app_paths.h"
#include "server/files/received_file_lane.h"
#include "server/json/json_text.h"
#include "server/system/background_work.h"

namespace kitbay {

struct ResumableUpload {
    // Random: the upload's URL is its only name, and nobody guesses it.
    std::string id;
    // The account that made it; nobody else reaches it.
    std::string owner;
    std::uint64_t length = 0;
    // The client's file name, cleaned, with an installer's extension.
    std::string file_name;
    // The form texts of the form upload: name, version, categoryId, remark.
    std::map<std::string, std::string> fields;
    // Upload-Metadata as the client sent it, given back by HEAD.
    std::string metadata;
    // What is durable on disk: the offset the server states.
    std::uint64_t offset = 0;
    // What the requests have handed to the lane; `offset` reaches it once written.
    std::uint64_t received = 0;
    // Unix seconds; each piece received moves it on.
    std::int64_t expires = 0;
    // While bytes are written; made again by the next request after a restart or a failed write.
    std::shared_ptr<ReceivedFileLane> lane;
    // The request whose body may write now (0: none); a later request of the
    // upload takes over from a connection that the network left hanging.
    std::uint64_t writer = 0;
    // Once the last byte is in: the entry being made, then the answer the form upload gives.
    bool storing = false;
    std::optional<ordered_json> result;
};

class ResumableUploads {
public:
    // Unfinished uploads are removed this long after their last progress,
    // finished ones (their answer) this long after they ended.
    static constexpr std::int64_t lifetime_seconds = 24 * 60 * 60;

    // Unix seconds now; tests move it.
    std::function<std::int64_t()> clock;

    std::int64_t now() const;
    std::int64_t expiry() const { return now() + lifetime_seconds; }

    // The caller's upload of that id; null for another account's, as for none.
    std::shared_ptr<ResumableUpload> find(const std::string& id, const std::string& owner) const;
    void add(std::shared_ptr<ResumableUpload> upload);
    void remove(const std::string& id) { uploads_.erase(id); }
    // The bytes still to come of every unfinished upload: space already promised.
    std::uint64_t promised() const;
    // A token for the request that is to write next.
    std::uint64_t new_writer() { return ++writers_; }

    // Takes out the uploads whose time has passed and that no request writes.
    std::vector<std::shared_ptr<ResumableUpload>> take_expired();

private:
    std::map<std::string, std::shared_ptr<ResumableUpload>> uploads_;
    std::uint64_t writers_ = 0;
};

// A new upload's id: random bytes in lowercase hex, the one form of id that
// load_resumable_uploads takes back.
std::string new_upload_id();

// The upload's bytes and its state, in uploads/.
std::filesystem::path upload_part_path(const AppPaths& paths, const std::string& id);
std::filesystem::path upload_state_path(const AppPaths& paths, const std::string& id);

// The state kept beside the file, with this durable offset.
ordered_json upload_state(const ResumableUpload& upload, std::uint64_t offset);
// Replaces the state file atomically; throws when it cannot.
void write_upload_state(const AppPaths& paths, const std::string& id, const ordered_json& state);
// Removes both files of the upload; never throws.
void remove_upload_files(const AppPaths& paths, const std::string& id);

// Reads the uploads that earlier runs left, removing the expired ones and
// what belongs to no state; never fails. Before the service starts.
void load_resumable_uploads(ResumableUploads& uploads, const AppPaths& paths);

}  // namespace kitbay
