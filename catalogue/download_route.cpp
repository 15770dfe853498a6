// /api/download: a catalogued installer as an attachment, or an HTML page
// that the browser shows in its place.
#include <memory>
#include <optional>

#include "accounts/operation_recorder.h"
#include "catalogue/data_files/system_records.h"
#include "catalogue/download_log_rule.h"
#include "catalogue/download_pages.h"
#include "catalogue/files/file_identity.h"
#include "catalogue/files/file_names.h"
#include "catalogue/files/path_probe.h"
#include "catalogue/files/real_path.h"
#include "catalogue/routes.h"
#include "server/http/file_answer.h"
#include "server/system/clock.h"
#include "server/system/error_text.h"
#include "server/system/sha256.h"
#include "server/system/utf8_path.h"

namespace kitbay {
namespace {

// What the worker needs, copied: it touches no application state. The
// catalogue is for the step that logs the download on the service thread.
struct DownloadJob {
    std::string path;
    AppPaths paths;
    std::shared_ptr<OfferedPaths> offered;
    Caller caller;
    // Method, ranges and validators.
    StringRequest request;
    PathProbe probe;
    // The file's SHA-256 as last computed; it is sent only while the file is unchanged since.
    std::optional<InstallerFact> fact;
    Catalogue& catalogue;
};

// RFC 9530: the digest of the whole file, whatever range of it is sent, so a
// client can check what it put together.
void set_digest_header(Response& answer, const DownloadJob& job) {
    auto* file = std::get_if<FileResponse>(&answer);
    if (!file || !job.fact || file_stamp(path_from_utf8(job.path)) != job.fact->stamp) return;
    file->header.set("Repr-Digest", "sha-256=:" + hex_digest_base64(job.fact->sha256) + ":");
}

DownloadAnswer what_it_sends(const RequestContext& ctx, const Response& answer) {
    DownloadAnswer sent;
    sent.head = ctx.request.method() == http::verb::head;
    if (const auto* file = std::get_if<FileResponse>(&answer)) {
        sent.status = file->header.result_int();
        sent.first_byte = file->offset;
    } else if (const auto* page = std::get_if<StringResponse>(&answer)) {
        sent.status = page->result_int();
    }
    return sent;
}

// An answer about the file itself (its bytes, a revalidation, a failure to
// read it): the log entry is the service thread's to write.
ServiceStep logged(Response answer, const DownloadJob& job) {
    // A step must be copyable; the file it sends is not.
    auto held = std::make_shared<Response>(std::move(answer));
    return ServiceStep{[held, path = job.path, caller = job.caller, &catalogue = job.catalogue](RequestContext& ctx) -> Response {
        if (catalogue.download_log.logs(caller.session, path, what_it_sends(ctx, *held), DownloadLogRule::Clock::now())) {
            catalogue.records.record(ctx, "download", logged_name(plain_file_name(path)), caller.username, path);
            catalogue.download_counts.count(path, caller.username, now_text());
        }
        return std::move(*held);
    }};
}

// Browsers and proxies ask again before reusing a copy, so an installer
// replaced under the same path is never served stale (the ETag keeps the
// question cheap).
void set_download_headers(Response& answer) {
    if (auto* file = std::get_if<FileResponse>(&answer)) {
        file->header.set(http::field::content_type, "application/octet-stream");
        file->header.set(http::field::cache_control, "no-cache");
    } else if (auto* other = std::get_if<StringResponse>(&answer)) {
        other->set(http::field::cache_control, "no-cache");
    }
}

// On a worker thread: every look at the path may wait for a share that does not answer.
Response open_download(const DownloadJob& job) {
    // The catalogue first: a path it does not hold is never looked up on disk.
    if (!job.offered->offers(job.paths, job.path)) return html_page(http::status::not_found, missing_file_page(job.path));
    const PathFacts facts = job.probe(job.path);
    if (!facts.exists) return html_page(http::status::not_found, missing_file_page(job.path));
    if (!facts.regular_file) return html_page(http::status::not_found, not_a_file_page);
    std::optional<OpenFile> file = OpenFile::open_for_download(job.path);
    if (!file) return logged(download_failure(open_failure_text(job.path)), job);
    // The records stay in whatever path form or link leads to them, even when
    // someone puts them into the catalogue: judged by the file that was opened.
    const std::optional<FileIdentity> identity = identity_of(*file);
    if (!identity || is_system_record_file(*identity, path_from_utf8(get_data_dir(job.paths))))
        return html_page(http::status::not_found, missing_file_page(job.path));
    Response answer = [&]() -> Response {
        try {
            const FileDisposition attachment = FileDisposition::download(plain_file_name(job.path));
            Response made = file_answer(std::move(*file), job.request, attachment);
            set_download_headers(made);
            set_digest_header(made, job);
            return made;
        } catch (const std::exception& error) {
            return download_failure(error_text(error));
        }
    }();
    return logged(std::move(answer), job);
}

}  // namespace

// The session is checked here; the catalogue and the file are looked at on a
// worker, and the log entry is written back on the service thread.
Response api_download(Catalogue& catalogue, RequestContext& ctx) {
    std::optional<Caller> caller = catalogue.records.caller(ctx);
    if (!caller) return html_page(http::status::unauthorized, login_required_page);

    const std::string path = ctx.query("path").value_or("");
    if (path.empty()) return html_page(http::status::not_found, missing_file_page(path));
    StringRequest header_only;
    header_only.base() = ctx.request.base();
    const InstallerFact* fact = catalogue.facts.find(path);
    DownloadJob job{path,
                    catalogue.paths,
                    catalogue.offered,
                    std::move(*caller),
                    std::move(header_only),
                    catalogue.path_probe,
                    fact ? std::optional<InstallerFact>(*fact) : std::nullopt,
                    catalogue};
    return DeferredResponse{
        [job = std::move(job)](const std::atomic<bool>&) -> Response { return open_download(job); }};
}

Response download_failure(const std::string& error_text) {
    return html_page(http::status::internal_server_error,
                     "<html><body><h3>下载失败：" + html_escaped(error_text) + "</h3></body></html>");
}

}  // namespace kitbay
