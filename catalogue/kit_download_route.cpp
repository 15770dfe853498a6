// /api/download_kit and /api/download_selection: a kit's installers, or any
// catalogued ones, in one zip. In four steps: the catalogue is read on a
// worker for the members' entries; their known facts are taken on the
// service thread; each member is checked as a download is, and a digest not
// known yet is taken, on a worker, before anything is sent; the zip is laid
// out, logged and answered on the service thread.
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "accounts/operation_recorder.h"
#include "catalogue/catalogue_document.h"
#include "catalogue/data_files/system_records.h"
#include "catalogue/download_pages.h"
#include "catalogue/fact_computation.h"
#include "catalogue/files/file_identity.h"
#include "catalogue/files/file_names.h"
#include "catalogue/files/real_path.h"
#include "catalogue/kit_zip.h"
#include "catalogue/routes.h"
#include "server/files/file_stamp.h"
#include "server/http/url_text.h"
#include "server/system/clock.h"
#include "server/system/utf8_path.h"

namespace kitbay {
namespace {

const std::string selection_title = "所选安装包";

std::string refusal_page(const std::string& heading) {
    return "<html><body><h3 style=\"text-align:center;margin-top:40px;\">" + html_escaped(heading) +
           "</h3><p style=\"text-align:center;\"><a href=\"javascript:history.back()\">返回</a></p></body></html>";
}

// An installer asked for, with its catalogue entry's words.
struct MemberAsked {
    std::string path;
    std::string name;
    std::string version;
};

// What the steps carry; the workers touch no application state.
struct KitJob {
    std::string title;
    // A kit's entry ids, or the selection's paths.
    std::vector<std::string> entries;
    bool by_path = false;
    std::vector<MemberAsked> members;
    std::map<std::string, InstallerFact> known;
    AppPaths paths;
    std::shared_ptr<OfferedPaths> offered;
    Caller caller;
    StringRequest request;
    PathProbe probe;
    std::function<InstallerDetails(const std::string&)> read_details;
};

std::string text_of(const ordered_json& entry, const char* name) {
    const auto member = entry.find(name);
    return member != entry.end() && member->is_string() ? member->get<std::string>() : "";
}

// Each asked id or path as the catalogue names it now; an id that left the
// catalogue drops out, a path it no longer offers refuses the selection. The
// catalogue is read entry by entry, keeping the asked ones only.
std::optional<Response> resolve_members(KitJob& job) {
    struct Named {
        std::string path, name, version;
    };
    const std::set<std::string> asked(job.entries.begin(), job.entries.end());
    // By path or by id, as the job asks; the first entry of a path or id counts.
    std::map<std::string, Named> index;
    try {
        visit_catalogue_entries(job.paths, [&](ordered_json& entry) {
            if (!entry.is_object()) return;
            std::string path = text_of(entry, "filePath");
            if (path.empty()) return;
            const std::string key = job.by_path ? path : text_of(entry, "id");
            if (asked.count(key))
                index.emplace(key, Named{std::move(path), text_of(entry, "name"), text_of(entry, "version")});
        });
    } catch (const MemberNotAnArray&) {
        // A software that is not a list offers nothing.
    }
    std::set<std::string> taken;
    for (const std::string& one : job.entries) {
        const auto found = index.find(one);
        if (found == index.end()) {
            if (job.by_path) return Response(html_page(http::status::not_found, missing_file_page(one)));
            continue;
        }
        const Named& entry = found->second;
        if (!taken.insert(entry.path).second) continue;
        job.members.push_back({entry.path, entry.name, entry.version});
    }
    if (job.members.empty()) return Response(html_page(http::status::not_found, refusal_page("套餐中没有可下载的安装包")));
    return std::nullopt;
}

// Every member checked as a download is, before a byte goes out: the first
// missing one refuses the zip, named.
Response check_members(const KitJob& job, const std::atomic<bool>& stopping, Catalogue& catalogue) {
    const std::string data_dir = get_data_dir(job.paths);
    std::vector<KitMember> members;
    std::map<std::string, RecordedFact> computed;
    for (const MemberAsked& asked : job.members) {
        if (stopping) throw std::runtime_error("the server stops");
        const PathFacts facts = job.probe(asked.path);
        if (!facts.exists) return html_page(http::status::not_found, missing_file_page(asked.path));
        if (!facts.regular_file) return html_page(http::status::not_found, not_a_file_page);
        std::optional<OpenFile> file = OpenFile::open_for_download(asked.path);
        if (!file) return download_failure(open_failure_text(asked.path));
        const std::optional<FileIdentity> identity = identity_of(*file);
        if (!identity || is_system_record_file(*identity, path_from_utf8(data_dir)))
            return html_page(http::status::not_found, missing_file_page(asked.path));
        const std::optional<FileStamp> stamp = file_stamp(path_from_utf8(asked.path));
        if (!stamp) return html_page(http::status::not_found, missing_file_page(asked.path));

        KitMember member{asked.path, asked.name, asked.version, "", file->size(), file->modified_ns(), *identity, 0, ""};
        const auto known = job.known.find(asked.path);
        std::optional<InstallerFact> fact;
        if (known != job.known.end() && known->second.stamp == *stamp && known->second.crc32) fact = known->second;
        if (!fact) {
            // Read here, before the answer starts: the zip's headers need the CRC.
            std::optional<FileDigests> digests = file_digests(*file, stopping);
            if (!digests || file_stamp(path_from_utf8(asked.path)) != stamp || file->size() != stamp->size)
                return download_failure(open_failure_text(asked.path));
            fact = InstallerFact{*stamp, digests->sha256, job.read_details(asked.path), digests->crc32};
            computed.insert_or_assign(asked.path, RecordedFact(asked.path, *fact));
        }
        member.publisher = fact->details.publisher;
        member.crc32 = *fact->crc32;
        member.sha256 = fact->sha256;
        members.push_back(std::move(member));
    }
    return ServiceStep{[members = std::move(members), computed = std::move(computed), title = job.title,
                        caller = job.caller, request = job.request, &catalogue](RequestContext& ctx) mutable -> Response {
        if (!computed.empty()) catalogue.facts.remember_all(catalogue.paths, std::move(computed));
        std::shared_ptr<const KitZip> zip = make_kit_zip(title, members);
        const std::string file_name = (safe_file_name(title).empty() ? std::string("装机套餐") : safe_file_name(title)) + ".zip";
        KitZipAnswer made = kit_zip_answer(zip, request, file_name);
        // One zip resumed in ranges is one download of each member, as for a file.
        if (catalogue.download_log.logs(caller.session, "zip " + zip->etag, made.sent, DownloadLogRule::Clock::now())) {
            const std::string when = now_text();
            for (const KitMember& member : zip->members) {
                catalogue.records.record(ctx, "download", logged_name(plain_file_name(member.path)), caller.username,
                                         member.path);
                catalogue.download_counts.count(member.path, caller.username, when);
            }
        }
        return std::move(made.answer);
    }};
}

Response start_kit_job(Catalogue& catalogue, RequestContext& ctx, Caller caller, std::string title,
                       std::vector<std::string> entries, bool by_path) {
    auto job = std::make_shared<KitJob>();
    job->title = std::move(title);
    job->entries = std::move(entries);
    job->by_path = by_path;
    job->paths = catalogue.paths;
    job->offered = catalogue.offered;
    job->caller = std::move(caller);
    job->request.base() = ctx.request.base();
    job->probe = catalogue.path_probe;
    job->read_details = catalogue.read_details;
    return DeferredResponse{[job, &catalogue](const std::atomic<bool>&) -> Response {
        // The catalogue first, as for one download: a path it does not hold is never looked up on disk.
        if (job->by_path)
            for (const std::string& path : job->entries)
                if (path.empty() || !job->offered->offers(job->paths, path))
                    return html_page(http::status::not_found, missing_file_page(path));
        if (std::optional<Response> refused = resolve_members(*job)) return std::move(*refused);
        return ServiceStep{[job, &catalogue](RequestContext&) -> Response {
            for (const MemberAsked& member : job->members)
                if (const InstallerFact* fact = catalogue.facts.find(member.path)) job->known.emplace(member.path, *fact);
            return DeferredResponse{[job, &catalogue](const std::atomic<bool>& stopping) -> Response {
                return check_members(*job, stopping, catalogue);
            }};
        }};
    }};
}

// Every value of `name` in the target's query string, decoded, in order.
std::vector<std::string> query_values(std::string_view target, std::string_view name) {
    std::vector<std::string> values;
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) return values;
    std::string_view query = target.substr(question + 1);
    while (!query.empty()) {
        const std::size_t amp = query.find('&');
        const std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        const std::size_t equals = pair.find('=');
        if (percent_decode(pair.substr(0, equals)) != name) continue;
        values.push_back(equals == std::string_view::npos ? "" : percent_decode(pair.substr(equals + 1)));
    }
    return values;
}

StringResponse too_many_members() {
    return html_page(http::status::bad_request,
                     refusal_page("一次最多打包 " + std::to_string(kit_member_limit) + " 个安装包"));
}

}  // namespace

Response api_download_kit(Catalogue& catalogue, RequestContext& ctx) {
    std::optional<Caller> caller = catalogue.records.caller(ctx);
    if (!caller) return html_page(http::status::unauthorized, login_required_page);
    const Kit* kit = catalogue.kits.find(ctx.query("id").value_or(""));
    if (!kit) return html_page(http::status::not_found, refusal_page("套餐不存在"));
    if (kit->entries.size() > kit_member_limit) return too_many_members();
    return start_kit_job(catalogue, ctx, std::move(*caller), kit->name, kit->entries, false);
}

Response api_download_selection(Catalogue& catalogue, RequestContext& ctx) {
    std::optional<Caller> caller = catalogue.records.caller(ctx);
    if (!caller) return html_page(http::status::unauthorized, login_required_page);
    std::vector<std::string> paths;
    std::set<std::string> seen;
    for (std::string& path : query_values(std::string_view(ctx.request.target().data(), ctx.request.target().size()), "path"))
        if (seen.insert(path).second) paths.push_back(std::move(path));
    if (paths.empty()) return html_page(http::status::not_found, missing_file_page(""));
    if (paths.size() > kit_member_limit) return too_many_members();
    return start_kit_job(catalogue, ctx, std::move(*caller), selection_title, std::move(paths), true);
}

}  // namespace kitbay
