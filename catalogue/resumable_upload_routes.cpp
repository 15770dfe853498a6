// The resumable way to upload an installer: tus 1.0.0, its core with the
// creation, termination and expiration extensions, under /api/uploads/. The
// bytes go to a file in uploads/ on the workers, durable before their offset
// is stated; at the last byte the entry is made as the form upload makes it.
#include <charconv>
#include <filesystem>

#include "catalogue/received_upload.h"
#include "catalogue/routes.h"
#include "server/http/http_date.h"
#include "server/http/responses.h"
#include "server/http/router.h"
#include "server/system/error_text.h"
#include "server/system/growing_file.h"
#include "server/system/rename_file.h"
#include "server/system/system_path.h"
#include "server/system/utf8_path.h"
#include "server/text/ascii_text.h"
#include "server/text/base64_text.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

const std::string tus_version = "1.0.0";
const std::string uploads_path = "/api/uploads/";
const std::string offset_type = "application/offset+octet-stream";

void set_tus_headers(StringResponse& res) {
    res.set("Tus-Resumable", tus_version);
    res.set(http::field::cache_control, "no-store");
}

StringResponse tus_answer(http::status status) {
    StringResponse res{status, 11};
    set_tus_headers(res);
    return res;
}

// A refusal the page shows: the envelope with its message, under the protocol's status.
[[noreturn]] void refuse(http::status status, const std::string& message) {
    StringResponse res = failure_envelope(message);
    res.result(status);
    set_tus_headers(res);
    throw RequestRefusal(std::move(res));
}

void require_tus_version(const RequestContext& ctx) {
    if (ctx.request["Tus-Resumable"] == tus_version) return;
    StringResponse res = tus_answer(http::status::precondition_failed);
    res.set("Tus-Version", tus_version);
    throw RequestRefusal(std::move(res));
}

std::optional<std::uint64_t> decimal(std::string_view text) {
    std::uint64_t value = 0;
    if (text.empty()) return std::nullopt;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::string owner_of(Catalogue& catalogue, const RequestContext& ctx) {
    const std::optional<Caller> caller = catalogue.records.caller(ctx);
    return caller ? caller->username : std::string();
}

// The caller's upload the path names; 404 for anything else, another
// administrator's included: its existence is not told.
std::shared_ptr<ResumableUpload> named_upload(Catalogue& catalogue, const RequestContext& ctx) {
    require_tus_version(ctx);
    const std::string path = ctx.path();
    auto upload = catalogue.resumable.find(path.substr(uploads_path.size()), owner_of(catalogue, ctx));
    if (!upload) throw RequestRefusal(tus_answer(http::status::not_found));
    return upload;
}

void set_offset_headers(StringResponse& res, const ResumableUpload& upload) {
    res.set("Upload-Offset", std::to_string(upload.offset));
    if (!upload.result && !upload.storing) res.set("Upload-Expires", http_date(upload.expires));
}

// A request of the upload takes over from one still under way (a connection
// the Wi-Fi left hanging): that one writes nothing more, and what it handed
// over is made durable.
void take_over(ResumableUpload& upload) {
    if (upload.writer == 0) return;
    upload.writer = 0;
    if (upload.lane) upload.lane->commit();
}

// Waits until what the lane holds is durable, so that the offset then stated is final.
class LaneIdle final : public AnswerHold {
public:
    explicit LaneIdle(std::shared_ptr<ReceivedFileLane> lane) : lane_(std::move(lane)) {}
    void when_done(std::function<void()> then) override { lane_->when_idle(std::move(then)); }

private:
    std::shared_ptr<ReceivedFileLane> lane_;
};

void wait_for_lane(const ResumableUpload& upload, RequestContext& ctx) {
    if (upload.lane) ctx.answer_after = std::make_shared<LaneIdle>(upload.lane);
}

// Tus-Max-Size: what the data folder's disk has free beyond what is promised.
std::uint64_t max_size(const std::string& data_dir, std::uint64_t promised) {
    std::error_code ec;
    const fs::space_info space = fs::space(system_path(path_from_utf8(data_dir)), ec);
    if (ec) return 0;
    return space.available > promised ? space.available - promised : 0;
}

// Upload-Metadata: "key base64,key base64"; nothing when malformed.
std::optional<std::map<std::string, std::string>> parse_metadata(std::string_view text) {
    std::map<std::string, std::string> pairs;
    while (!text.empty()) {
        const std::size_t comma = text.find(',');
        std::string_view pair = trim_ascii_space(text.substr(0, comma));
        text = comma == std::string_view::npos ? std::string_view() : text.substr(comma + 1);
        if (pair.empty()) continue;
        const std::size_t space = pair.find(' ');
        const std::string key(pair.substr(0, space));
        std::optional<std::string> value =
            space == std::string_view::npos ? std::string() : base64_decoded(trim_ascii_space(pair.substr(space + 1)));
        if (key.empty() || !value || pairs.count(key)) return std::nullopt;
        pairs[key] = std::move(*value);
    }
    return pairs;
}

// The lane that writes the upload's bytes, from its durable offset on: its
// state is written beside it after each sync, and the offset it states moves
// on the service thread afterwards.
std::shared_ptr<ReceivedFileLane> open_lane(Catalogue& catalogue, const std::shared_ptr<ResumableUpload>& upload) {
    // After a restart the bytes before the offset are hashed once at the end.
    std::optional<Sha256> hash;
    if (upload->offset == 0) hash.emplace();
    ordered_json state = upload_state(*upload, upload->offset);
    ResumableUploads* uploads = &catalogue.resumable;
    std::weak_ptr<ResumableUpload> weak = upload;
    ReceivedFileLane::Events events{
        [paths = catalogue.paths, id = upload->id, state, uploads](std::uint64_t durable) mutable {
            state["offset"] = durable;
            state["expires"] = uploads->expiry();
            write_upload_state(paths, id, state);
        },
        [weak, uploads](std::uint64_t durable, const std::string& error) {
            auto known = weak.lock();
            if (!known) return;
            known->offset = durable;
            known->expires = uploads->expiry();
            if (error.empty()) return;
            // What was not written is sent again: the next request starts a new lane from here.
            known->received = durable;
            known->lane.reset();
            known->writer = 0;
        }};
    return ReceivedFileLane::make(catalogue.background, upload_part_path(catalogue.paths, upload->id), upload->offset,
                                  std::move(hash), std::move(events));
}

// The checks of a PATCH on its header: the upload, the body's type, and the
// offset it continues from.
std::shared_ptr<ResumableUpload> patched_upload(Catalogue& catalogue, const RequestContext& ctx) {
    auto upload = named_upload(catalogue, ctx);
    const std::string_view type = ctx.request[http::field::content_type];
    if (!equals_ignoring_ascii_case(trim_ascii_space(type.substr(0, type.find(';'))), offset_type))
        throw RequestRefusal(tus_answer(http::status::unsupported_media_type));
    const std::optional<std::uint64_t> offset = decimal(ctx.request["Upload-Offset"]);
    if (!offset) throw RequestRefusal(tus_answer(http::status::bad_request));
    if (*offset != upload->received || upload->storing) {
        StringResponse res = tus_answer(http::status::conflict);
        res.set("Upload-Offset", std::to_string(upload->received));
        throw RequestRefusal(std::move(res));
    }
    if (auto length = decimal(ctx.request[http::field::content_length]); length && *length > upload->length - *offset)
        throw RequestRefusal(tus_answer(http::status::payload_too_large));
    return upload;
}

class PatchBody final : public BodySink {
public:
    PatchBody(std::shared_ptr<ResumableUpload> upload, std::uint64_t writer)
        : upload_(std::move(upload)), writer_(writer), lane_(upload_->lane) {}

    ~PatchBody() override {
        if (!current()) return;
        upload_->writer = 0;
        lane_->forget_resume();
        // A body cut off keeps what came: it is made durable, and the client resumes after it.
        if (!committed_) lane_->commit();
    }

    void write(std::string_view piece) override {
        if (!current()) refuse(http::status::conflict, "上传已由另一个请求继续");
        if (piece.size() > upload_->length - upload_->received)
            throw RequestRefusal(tus_answer(http::status::payload_too_large));
        lane_->write(piece);
        upload_->received += piece.size();
    }

    bool busy(bool finishing, std::function<void()> resume) override {
        if (!current()) return false;
        if (finishing && !committed_) {
            committed_ = true;
            lane_->commit();
        }
        return lane_->busy(finishing, std::move(resume));
    }

    void finish() override {
        if (!current()) refuse(http::status::conflict, "上传已由另一个请求继续");
    }

private:
    bool current() const { return upload_->writer == writer_ && upload_->lane == lane_; }

    std::shared_ptr<ResumableUpload> upload_;
    std::uint64_t writer_;
    std::shared_ptr<ReceivedFileLane> lane_;
    bool committed_ = false;
};

// The answer a Response ends in, whatever steps and deferred work lead to it:
// `then` gets the final answer, `failed` the text of what threw on the way.
using FinalAnswer = std::function<Response(RequestContext&, const StringResponse&)>;
using FailedAnswer = std::function<Response(RequestContext&, const std::string&)>;

Response with_final(Response answer, FinalAnswer then, FailedAnswer failed);

ServiceStep failed_step(FailedAnswer failed, std::exception_ptr error) {
    return ServiceStep{[failed, error](RequestContext& ctx) -> Response {
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& e) {
            return failed(ctx, error_text(e));
        }
    }};
}

Response with_final(Response answer, FinalAnswer then, FailedAnswer failed) {
    if (auto* step = std::get_if<ServiceStep>(&answer)) {
        return ServiceStep{[run = step->run, then, failed](RequestContext& ctx) -> Response {
            try {
                return with_final(run(ctx), then, failed);
            } catch (...) {
                return failed_step(failed, std::current_exception()).run(ctx);
            }
        }};
    }
    if (auto* deferred = std::get_if<DeferredResponse>(&answer)) {
        return DeferredResponse{[work = deferred->work, then, failed](const std::atomic<bool>& stopping) -> Response {
            try {
                return with_final(work(stopping), then, failed);
            } catch (...) {
                return failed_step(failed, std::current_exception());
            }
        }};
    }
    if (auto* text = std::get_if<StringResponse>(&answer))
        return ServiceStep{[then, res = *text](RequestContext& ctx) { return then(ctx, res); }};
    return answer;
}

// The last byte is in: the entry is made as the form upload makes it, and
// its answer kept for the page's GET; the PATCH answers once that is done.
Response store_finished(Catalogue& catalogue, const std::shared_ptr<ResumableUpload>& upload) {
    upload->storing = true;
    const std::optional<ReceivedDigests> digests = upload->lane ? upload->lane->digest() : std::nullopt;
    upload->lane.reset();
    const fs::path part = upload_part_path(catalogue.paths, upload->id);
    auto keep = [&catalogue, upload](RequestContext&, ordered_json result) -> Response {
        upload->storing = false;
        upload->result = std::move(result);
        upload->expires = catalogue.resumable.expiry();
        StringResponse res = tus_answer(http::status::no_content);
        set_offset_headers(res, *upload);
        // The answer stays for a restart; the bytes are in their stored file now.
        return DeferredResponse{[paths = catalogue.paths, state = upload_state(*upload, upload->offset), id = upload->id,
                                 res](const std::atomic<bool>&) -> Response {
            try {
                write_upload_state(paths, id, state);
            } catch (const std::exception&) {
            }
            return res;
        }};
    };
    FailedAnswer failed = [keep](RequestContext& later, const std::string& error) {
        ordered_json data;
        data["success"] = false;
        data["message"] = "上传失败：" + error;
        return keep(later, std::move(data));
    };
    Response stored;
    try {
        stored = store_upload(catalogue, {upload->file_name, upload->fields,
                                          [part, move = catalogue.move_upload](const fs::path& target,
                                                                                const std::atomic<bool>& stopping) {
                                              rename_when_free(move, part, target, stopping);
                                          },
                                          digests ? std::optional<Sha256Digest>(digests->sha256) : std::nullopt,
                                          digests ? std::optional<std::uint32_t>(digests->crc32) : std::nullopt});
    } catch (...) {
        // Kept as the result at once: the 204 that follows is no result of its own.
        return failed_step(failed, std::current_exception());
    }
    return with_final(
        std::move(stored), [keep](RequestContext& later, const StringResponse& res) {
            return keep(later, parse_json_text(res.body()));
        },
        failed);
}

}  // namespace

Response resumable_upload_failure(const std::string& error_text) {
    ordered_json data;
    data["success"] = false;
    data["message"] = "上传失败：" + error_text;
    StringResponse res = json_resp(data, http::status::internal_server_error);
    set_tus_headers(res);
    return res;
}

Response api_uploads_options(Catalogue& catalogue, RequestContext&) {
    return DeferredResponse{[data_dir = get_data_dir(catalogue.paths),
                             promised = catalogue.resumable.promised()](const std::atomic<bool>&) -> Response {
        StringResponse res = tus_answer(http::status::no_content);
        set_cors_headers(res.base());
        res.set("Tus-Version", tus_version);
        res.set("Tus-Extension", "creation,termination,expiration");
        res.set("Tus-Max-Size", std::to_string(max_size(data_dir, promised)));
        return res;
    }};
}

Response api_uploads_create(Catalogue& catalogue, RequestContext& ctx) {
    require_tus_version(ctx);
    remove_expired_uploads(catalogue);
    const std::optional<std::uint64_t> length = decimal(ctx.request["Upload-Length"]);
    if (!length) refuse(http::status::bad_request, "缺少上传长度");
    const std::string metadata(ctx.request["Upload-Metadata"]);
    auto pairs = parse_metadata(metadata);
    if (!pairs) refuse(http::status::bad_request, "上传信息格式错误");
    const std::string file_name = upload_file_name((*pairs)["filename"]);
    if (file_name.empty()) refuse(http::status::bad_request, "未收到文件");
    if (auto refusal = unsupported_format(file_name)) refuse(http::status::unsupported_media_type, *refusal);

    auto upload = std::make_shared<ResumableUpload>();
    upload->id = new_upload_id();
    upload->owner = owner_of(catalogue, ctx);
    upload->length = *length;
    upload->file_name = file_name;
    for (const char* field : {"name", "version", "categoryId", "remark"})
        if (pairs->count(field)) upload->fields[field] = (*pairs)[field];
    upload->metadata = metadata;
    upload->expires = catalogue.resumable.expiry();
    // The space and the files are the disk's: on a worker, then the upload is known.
    return DeferredResponse{[&catalogue, upload, data_dir = get_data_dir(catalogue.paths),
                             promised = catalogue.resumable.promised()](const std::atomic<bool>&) -> Response {
        if (upload->length > max_size(data_dir, promised)) refuse(http::status::payload_too_large, "磁盘空间不足");
        fs::create_directories(system_path(upload_part_path(catalogue.paths, upload->id).parent_path()));
        GrowingFile(upload_part_path(catalogue.paths, upload->id), 0);
        write_upload_state(catalogue.paths, upload->id, upload_state(*upload, 0));
        return ServiceStep{[&catalogue, upload](RequestContext&) -> Response {
            catalogue.resumable.add(upload);
            StringResponse res = tus_answer(http::status::created);
            res.set(http::field::location, uploads_path + upload->id);
            set_offset_headers(res, *upload);
            return res;
        }};
    }};
}

Response api_upload_head(Catalogue& catalogue, RequestContext& ctx) {
    auto upload = named_upload(catalogue, ctx);
    take_over(*upload);
    wait_for_lane(*upload, ctx);
    return ServiceStep{[upload](RequestContext&) -> Response {
        StringResponse res = tus_answer(http::status::ok);
        set_offset_headers(res, *upload);
        res.set("Upload-Length", std::to_string(upload->length));
        if (!upload->metadata.empty()) res.set("Upload-Metadata", upload->metadata);
        return res;
    }};
}

SinkFactory resumable_upload_body(Catalogue& catalogue) {
    return [&catalogue](RequestContext& ctx) -> std::unique_ptr<BodySink> {
        auto upload = patched_upload(catalogue, ctx);
        take_over(*upload);
        if (!upload->lane) upload->lane = open_lane(catalogue, upload);
        upload->writer = catalogue.resumable.new_writer();
        return std::make_unique<PatchBody>(upload, upload->writer);
    };
}

Response api_upload_patch(Catalogue& catalogue, RequestContext& ctx) {
    // An empty body reaches the handler without a sink: its checks are made here.
    auto upload = ctx.body_sink ? named_upload(catalogue, ctx) : patched_upload(catalogue, ctx);
    if (upload->offset == upload->length && !upload->result && !upload->storing)
        return store_finished(catalogue, upload);
    StringResponse res = tus_answer(http::status::no_content);
    set_offset_headers(res, *upload);
    return res;
}

Response api_upload_delete(Catalogue& catalogue, RequestContext& ctx) {
    auto upload = named_upload(catalogue, ctx);
    if (upload->storing) throw RequestRefusal(tus_answer(http::status::conflict));
    take_over(*upload);
    catalogue.resumable.remove(upload->id);
    auto remove = [paths = catalogue.paths, id = upload->id, background = catalogue.background] {
        if (!background) return remove_upload_files(paths, id);
        background([paths, id](const std::atomic<bool>&, const ServiceThreadPost&) { remove_upload_files(paths, id); });
    };
    if (upload->lane) {
        upload->lane->when_idle(remove);
    } else {
        remove();
    }
    return tus_answer(http::status::no_content);
}

Response api_upload_result(Catalogue& catalogue, RequestContext& ctx) {
    const std::string path = ctx.path();
    auto upload = catalogue.resumable.find(path.substr(uploads_path.size()), owner_of(catalogue, ctx));
    if (!upload) throw RequestRefusal(tus_answer(http::status::not_found));
    const auto answer = [upload](RequestContext&, const StringResponse&) -> Response { return json_resp(*upload->result); };
    // Every byte was in when the server stopped, the entry not yet made: it is made now.
    if (!upload->result && !upload->storing && upload->offset == upload->length)
        return with_final(store_finished(catalogue, upload), answer, [](RequestContext&, const std::string& error) {
            return resumable_upload_failure(error);
        });
    if (!upload->result) refuse(http::status::conflict, "上传尚未完成");
    return json_resp(*upload->result);
}

void remove_expired_uploads(Catalogue& catalogue) {
    for (const auto& upload : catalogue.resumable.take_expired()) {
        auto remove = [paths = catalogue.paths, id = upload->id](const std::atomic<bool>&, const ServiceThreadPost&) {
            remove_upload_files(paths, id);
        };
        if (!catalogue.background) {
            remove_upload_files(catalogue.paths, upload->id);
        } else if (upload->lane) {
            upload->lane->when_idle([background = catalogue.background, remove] { background(remove); });
        } else {
            catalogue.background(remove);
        }
    }
}

}  // namespace kitbay
