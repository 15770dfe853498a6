/*
 * Connects the multipart reader to the body sinks that routes use. Each form sink feeds its pieces
 * to a MultipartReader whose callbacks write back into the sink: part_begin decides through
 * taking_ what becomes of a part, and part_data stores or drops its bytes accordingly. The
 * reader's MultipartError is turned into MalformedBody on the way out. The factories at the end
 * create a sink per request from its Content-Type.
 */
#include "server/http/multipart_sink.h"

#include <stdexcept>

#include "server/files/app_paths.h"
#include "server/system/utf8_path.h"

namespace kitbay {
namespace {

MultipartReader make_reader(const std::string& boundary, MultipartReader::Events events) {
    try {
        return MultipartReader(boundary, std::move(events));
    } catch (const MultipartError& error) {
        throw MalformedBody(error.what());
    }
}

// Only MultipartError is translated; other exceptions thrown in the callbacks, such as the text
// sink's length_error, pass through unchanged.
void feed_reader(MultipartReader& reader, std::string_view piece) {
    try {
        reader.feed(piece);
    } catch (const MultipartError& error) {
        throw MalformedBody(error.what());
    }
}

void finish_reader(MultipartReader& reader) {
    try {
        reader.finish();
    } catch (const MultipartError& error) {
        throw MalformedBody(error.what());
    }
}

class DroppedBody : public BodySink {
public:
    void write(std::string_view) override {}
    void finish() override {}
};

std::string request_boundary(const RequestContext& ctx) {
    std::optional<std::string> boundary = multipart_boundary(ctx.request[http::field::content_type]);
    if (!boundary) throw MalformedBody("not a multipart/form-data body");
    return *boundary;
}

}  // namespace

// The callbacks capture this, so the sink must stay at its address while the reader is in use.
// They run only during feeding, by which time the members declared after reader_ are initialised.
MultipartFileSink::MultipartFileSink(const std::string& boundary, std::filesystem::path temp_folder,
                                     std::string file_field, BackgroundRunner hashing, FileNameCheck check)
    : temp_folder_(std::move(temp_folder)),
      file_field_(std::move(file_field)),
      hashing_(std::move(hashing)),
      check_(std::move(check)),
      reader_(make_reader(boundary, {[this](const PartInfo& part) { part_begin(part); },
                                     [this](std::string_view data) { part_data(data); },
                                     [this] { taking_ = Taking::nothing; }})) {}

void MultipartFileSink::part_begin(const PartInfo& part) {
    taking_ = Taking::nothing;
    if (part.filename) {
        if (part.name != file_field_ || file_) return;
        // The check runs before the temporary file is created, so a refused name leaves none
        // behind.
        if (check_) check_(*part.filename);
        file_ = std::make_unique<TempFile>(temp_folder_);
        file_hash_ = std::make_unique<BackgroundSha256>(hashing_);
        file_name_ = *part.filename;
        taking_ = Taking::file;
    } else if (!fields_.count(part.name)) {
        field_name_ = part.name;
        // Creates the entry at once: a field without data is still present as "", and a repeat of
        // its name is dropped.
        fields_[field_name_];
        taking_ = Taking::field;
    }
}

void MultipartFileSink::part_data(std::string_view data) {
    if (taking_ == Taking::file) {
        file_->write(data);
        file_hash_->update(data);
        return;
    }
    if (taking_ != Taking::field) return;
    // Counts the data of all kept fields together, before appending: 65536 bytes pass, one more
    // throws. Dropped parts do not count.
    text_size_ += data.size();
    if (text_size_ > text_limit) throw MalformedBody("form fields too large");
    fields_[field_name_].append(data);
}

void MultipartFileSink::write(std::string_view piece) { feed_reader(reader_, piece); }

// Without a file part there is no hash to wait for: the answer is false and resume is discarded
// uncalled.
bool MultipartFileSink::busy(bool finishing, std::function<void()> resume) {
    return file_hash_ && file_hash_->busy(finishing, std::move(resume));
}

void MultipartFileSink::finish() {
    // Comes first so that a truncated body throws before the file is finished or a digest is set.
    finish_reader(reader_);
    if (file_) {
        file_->finish();
        file_digest_ = file_hash_->finish();
        file_crc32_ = file_hash_->crc32();
    }
}

// hashing is captured by reference, so the runner must outlive the returned factory; each sink
// gets its own copy when it is made.
SinkFactory multipart_file_sink(AppPaths paths, std::string file_field, const BackgroundRunner& hashing,
                                FileNameCheck check) {
    return [paths = std::move(paths), file_field, &hashing, check](RequestContext& ctx) -> std::unique_ptr<BodySink> {
        return std::make_unique<MultipartFileSink>(request_boundary(ctx), path_from_utf8(get_data_dir(paths)),
                                                   file_field, hashing, check);
    };
}

MultipartTextFileSink::MultipartTextFileSink(const std::string& boundary, std::string file_field, std::size_t limit)
    : file_field_(std::move(file_field)),
      limit_(limit),
      reader_(make_reader(boundary, {[this](const PartInfo& part) { part_begin(part); },
                                     [this](std::string_view data) { part_data(data); },
                                     [this] { taking_ = false; }})) {}

void MultipartTextFileSink::part_begin(const PartInfo& part) {
    // A form whose file input was left empty sends the part with an empty name.
    taking_ = !file_name_ && part.name == file_field_ && part.filename && !part.filename->empty();
    // A set file_name_ also marks the slot as used, so later file parts are dropped even if this
    // one turns out to hold no data.
    if (taking_) file_name_ = *part.filename;
}

void MultipartTextFileSink::part_data(std::string_view data) {
    if (!taking_) return;
    // Compares with the room left instead of adding sizes, which could overflow. file_data_ stays
    // within limit_, so the subtraction cannot wrap: with a limit of 10 and 8 bytes held, 2 more
    // fit and 3 throw.
    if (data.size() > limit_ - file_data_.size())
        throw std::length_error("文件超过 " + std::to_string(limit_ / (1024 * 1024)) + " MB，不能打开");
    file_data_.append(data);
}

void MultipartTextFileSink::write(std::string_view piece) { feed_reader(reader_, piece); }

void MultipartTextFileSink::finish() { finish_reader(reader_); }

SinkFactory multipart_text_file_sink(std::string file_field, std::size_t limit) {
    return [file_field, limit](RequestContext& ctx) -> std::unique_ptr<BodySink> {
        return std::make_unique<MultipartTextFileSink>(request_boundary(ctx), file_field, limit);
    };
}

SinkFactory form_or_dropped_body(SinkFactory form) {
    return [form = std::move(form)](RequestContext& ctx) -> std::unique_ptr<BodySink> {
        // An invalid boundary also yields no value here, so such a request is dropped too and does
        // not reach the form's factory.
        if (!multipart_boundary(ctx.request[http::field::content_type])) return std::make_unique<DroppedBody>();
        return form(ctx);
    };
}

}  // namespace kitbay
