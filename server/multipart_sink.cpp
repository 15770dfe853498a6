/*
 * Splits a form upload, as it arrives, into text fields held in memory and one file written to a
 * temporary file. Pieces given to write() go to the reader, which calls back into part_begin and
 * part_data; taking_ carries the choice made at a part's start over to its data. finish() comes
 * after the last piece and completes the reader first, then the file.
 */
#include "server/multipart_sink.h"

#include "server/app_paths.h"
#include "server/core_state.h"
#include "server/utf8_path.h"

namespace kitbay {
namespace {

// A function of its own so that the constructor's initializer list can turn a MultipartError into
// MalformedBody.
MultipartReader make_reader(const std::string& boundary, MultipartReader::Events events) {
    try {
        return MultipartReader(boundary, std::move(events));
    } catch (const MultipartError& error) {
        throw MalformedBody(error.what());
    }
}

}  // namespace

// The callbacks capture this, so the sink has to stay at the address where it was built.
MultipartFileSink::MultipartFileSink(const std::string& boundary, std::filesystem::path temp_folder,
                                     std::string file_field)
    : temp_folder_(std::move(temp_folder)),
      file_field_(std::move(file_field)),
      reader_(make_reader(boundary, {[this](const PartInfo& part) { part_begin(part); },
                                     [this](std::string_view data) { part_data(data); },
                                     [this] { taking_ = Taking::nothing; }})) {}

void MultipartFileSink::part_begin(const PartInfo& part) {
    taking_ = Taking::nothing;
    if (part.filename) {
        // The first file under file_field_ is taken; a second one, or one under another name,
        // leaves taking_ at nothing and its data is dropped.
        if (part.name != file_field_ || file_) return;
        file_ = std::make_unique<TempFile>(temp_folder_);
        file_name_ = *part.filename;
        taking_ = Taking::file;
    } else if (!fields_.count(part.name)) {
        field_name_ = part.name;
        // Makes the entry at once, so a field without data is present as "" and a repeated name
        // keeps its first value.
        fields_[field_name_];
        taking_ = Taking::field;
    }
}

void MultipartFileSink::part_data(std::string_view data) {
    if (taking_ == Taking::file) return file_->write(data);
    if (taking_ != Taking::field) return;
    text_size_ += data.size();
    // The limit covers the text fields together, not each one, and is tested before the data is
    // stored.
    if (text_size_ > text_limit) throw MalformedBody("form fields too large");
    fields_[field_name_].append(data);
}

void MultipartFileSink::write(std::string_view piece) {
    try {
        reader_.feed(piece);
    } catch (const MultipartError& error) {
        throw MalformedBody(error.what());
    }
}

void MultipartFileSink::finish() {
    try {
        reader_.finish();
    } catch (const MultipartError& error) {
        throw MalformedBody(error.what());
    }
    if (file_) file_->finish();
}

SinkFactory multipart_file_sink(std::string file_field) {
    return [file_field](RequestContext& ctx) -> std::unique_ptr<BodySink> {
        std::optional<std::string> boundary = multipart_boundary(ctx.request[http::field::content_type]);
        if (!boundary) throw MalformedBody("not a multipart/form-data body");
        return std::make_unique<MultipartFileSink>(*boundary, path_from_utf8(get_data_dir(ctx.core.paths)),
                                                   file_field);
    };
}

}  // namespace kitbay
