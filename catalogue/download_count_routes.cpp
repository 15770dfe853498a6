// How much each catalogued file is used: the counts every user sees on the
// cards, and the history of one file's downloads for administrators.
#include <atomic>

#include "accounts/log_archive.h"
#include "catalogue/routes.h"
#include "server/http/json_body.h"
#include "server/http/paging.h"
#include "server/http/responses.h"
#include "server/json/json_text.h"
#include "server/system/utf8_path.h"

namespace kitbay {
namespace {

constexpr std::int64_t max_history_page_size = 500;

}  // namespace

Response api_download_counts(Catalogue& catalogue, RequestContext& ctx) {
    // Who downloaded last is for administrators; everyone sees how much a file is used.
    const std::optional<Caller> caller = catalogue.records.caller(ctx);
    std::string text = "{\"success\": true, \"counts\": ";
    // Without a caller the condition is false, so a request with no known user gets the same
    // shortened members as a user who is not an administrator.
    catalogue.download_counts.append_answer_text(text, caller && caller->admin);
    text += '}';
    return json_text_resp(std::move(text));
}

Response api_download_history(Catalogue& catalogue, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    ArchiveQuery query;
    query.action = "download";
    query.path = filter_text(ctx, body, "path");
    // The path is required: a request without one is answered here, before its paging is looked at
    // or the archive is read.
    if (query.path.empty()) return message_answer(false, "文件路径不能为空");
    const std::int64_t page = paging_value(ctx, body, "page", 1);
    const std::int64_t page_size = paging_value(ctx, body, "page_size", 50);
    const std::string refusal = page_refusal(page, page_size, max_history_page_size);
    if (!refusal.empty()) return message_answer(false, refusal);
    catalogue.records.after_entries_written(ctx);
    // The callback owns copies of the folder, the query and the paging, and holds no reference to
    // ctx, body or catalogue, so it can run after this function has returned. Anything added to it
    // must be captured by value too.
    return DeferredResponse{[data_dir = path_from_utf8(get_data_dir(catalogue.paths)), query = std::move(query), page,
                             page_size](const std::atomic<bool>& stopping) -> Response {
        // The casts rely on page_refusal having turned negative numbers away above, since -1 would
        // become a huge unsigned value. The stopping flag is passed on by address and must outlive
        // the read.
        const ArchivePage found = read_archive_page(data_dir, query, static_cast<std::uint64_t>(page),
                                                    static_cast<std::uint64_t>(page_size), &stopping);
        ordered_json history = ordered_json::array();
        // Rows carry no path, as the request already named the one file they belong to.
        for (const ArchivedEntry& entry : found.entries)
            history.push_back({{"time", entry.time}, {"username", entry.username}, {"ip", entry.ip}});
        return page_answer("history", std::move(history), found.total, page, page_size,
                           skipped_months_member(found.skipped_months));
    }};
}

}  // namespace kitbay
