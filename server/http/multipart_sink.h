#pragma once
// Streamed multipart/form-data bodies taken apart as they arrive: an upload's
// file part goes straight into a temporary file in the data directory, short
// text fields are kept, everything else is dropped; or a small text file the
// page imports is kept in memory.
#include <filesystem>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "server/files/app_paths.h"
#include "server/files/temp_file.h"
#include "server/http/body_policy.h"
#include "server/http/http_types.h"
#include "server/http/multipart_reader.h"
#include "server/system/background_sha256.h"

namespace kitbay {

// Told the file part's file name as soon as the part's header has arrived;
// what it throws ends the request before any of the file's data is read.
using FileNameCheck = std::function<void(const std::string& client_file_name)>;

class MultipartFileSink : public BodySink {
public:
    // Text fields, all together, may hold this much.
    static constexpr std::size_t text_limit = 64 * 1024;

    // `file_field` names the part whose data is the file; throws MalformedBody
    // for a boundary the reader refuses. The file's digest is taken through
    // `hashing` (in place when it is empty); `check` sees the file's name first.
    MultipartFileSink(const std::string& boundary, std::filesystem::path temp_folder, std::string file_field,
                      BackgroundRunner hashing = {}, FileNameCheck check = {});

    void write(std::string_view piece) override;
    void finish() override;
    bool busy(bool finishing, std::function<void()> resume) override;

    // The first part named file_field that carries a file name, with its data
    // in a finished temporary file; later ones are read and dropped. Null
    // when the body had none.
    TempFile* file() { return file_.get(); }
    // The file handed over, to be moved into place or removed by its taker.
    std::unique_ptr<TempFile> take_file() { return std::move(file_); }
    // Its file name as the client sent it (filename* before filename).
    const std::string& file_name() const { return file_name_; }
    // The SHA-256 of the file's data, taken as it streamed to disk (no second
    // pass over a file of gigabytes); set once the body is finished.
    const std::optional<Sha256Digest>& file_digest() const { return file_digest_; }
    // Its CRC-32, taken in the same pass; set with the digest.
    std::optional<std::uint32_t> file_crc32() const { return file_crc32_; }
    // The first value of each other field that carries no file.
    const std::map<std::string, std::string>& fields() const { return fields_; }

private:
    enum class Taking { nothing, file, field };

    void part_begin(const PartInfo& part);
    void part_data(std::string_view data);

    std::filesystem::path temp_folder_;
    std::string file_field_;
    BackgroundRunner hashing_;
    FileNameCheck check_;
    MultipartReader reader_;
    Taking taking_ = Taking::nothing;
    std::unique_ptr<TempFile> file_;
    std::unique_ptr<BackgroundSha256> file_hash_;
    std::optional<Sha256Digest> file_digest_;
    std::optional<std::uint32_t> file_crc32_;
    std::string file_name_;
    std::string field_name_;
    std::size_t text_size_ = 0;
    std::map<std::string, std::string> fields_;
};

// The sink of a route that takes an uploaded file in the part `file_field`
// into the data directory, made from the request's Content-Type; a request
// that is not multipart/form-data with a boundary is malformed. The file's
// digest is taken on the workers `hashing` reaches, read when the sink is made.
SinkFactory multipart_file_sink(AppPaths paths, std::string file_field, const BackgroundRunner& hashing,
                                FileNameCheck check = {});

// Keeps the data of the first part named file_field that carries a non-empty
// file name in memory; more than `limit` bytes of it fail the request with
// the route's failure answer. Other parts are dropped.
class MultipartTextFileSink : public BodySink {
public:
    MultipartTextFileSink(const std::string& boundary, std::string file_field, std::size_t limit);

    void write(std::string_view piece) override;
    void finish() override;

    // The file's name as the client sent it; nothing when no part carried a file.
    const std::optional<std::string>& file_name() const { return file_name_; }
    const std::string& file_data() const { return file_data_; }

private:
    void part_begin(const PartInfo& part);
    void part_data(std::string_view data);

    std::string file_field_;
    std::size_t limit_;
    MultipartReader reader_;
    bool taking_ = false;
    std::optional<std::string> file_name_;
    std::string file_data_;
};

// The sink of a route that takes one small text file in the part `file_field`.
SinkFactory multipart_text_file_sink(std::string file_field, std::size_t limit);

// The form's sink for a multipart/form-data request; any other body is read
// and dropped rather than refused, so that the handler, finding no form sink
// in the context, can tell the user that no file came.
SinkFactory form_or_dropped_body(SinkFactory form);

}  // namespace kitbay
