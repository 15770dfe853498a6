// The archive of the operation log as administrators read it: a page of the
// entries a filter selects, newest first, or all of them as a CSV file. The
// archive's files are read on a worker: a year of them is some megabytes.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>

#include "accounts/archive_index.h"
#include "accounts/log_archive.h"
#include "accounts/routes.h"
#include "server/http/content_disposition.h"
#include "server/http/json_body.h"
#include "server/http/paging.h"
#include "server/http/responses.h"
#include "server/system/utf8_path.h"
#include "server/text/csv_text.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

constexpr std::int64_t max_page_size = 500;
// A CSV of more rows than this is refused: a narrower date range gives it.
constexpr std::uint64_t max_export_rows = 500'000;

bool is_day(const std::string& text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

std::string day_filter(const RequestContext& ctx, const ordered_json& body, const std::string& name) {
    std::string day = filter_text(ctx, body, name);
    if (!day.empty() && !is_day(day)) throw std::invalid_argument(name + " 必须是日期（YYYY-MM-DD）");
    return day;
}

ArchiveQuery archive_query(const RequestContext& ctx, const ordered_json& body) {
    ArchiveQuery query;
    query.from = day_filter(ctx, body, "from");
    query.to = day_filter(ctx, body, "to");
    query.username = filter_text(ctx, body, "username");
    query.action = filter_text(ctx, body, "action");
    query.text = filter_text(ctx, body, "q");
    return query;
}

ordered_json entry_json(const ArchivedEntry& entry) {
    ordered_json json;
    json["time"] = entry.time;
    json["username"] = entry.username;
    json["ip"] = entry.ip;
    json["action"] = entry.action;
    json["detail"] = entry.detail;
    return json;
}

// The operation as the log page names it; an unknown one as it is written.
std::string action_label(const std::string& action) {
    static const std::pair<const char*, const char*> labels[] = {
        {"login", "登录"},          {"login_failed", "登录失败"}, {"logout", "退出登录"},
        {"change_password", "修改密码"}, {"user_add", "添加用户"},  {"user_update", "修改用户"},
        {"user_delete", "删除用户"},  {"kick_user", "踢出用户"},   {"download", "下载"},
        {"upload", "上传"}};
    for (const auto& [name, label] : labels)
        if (action == name) return label;
    return action;
}

// What an export sends at a time: some hundreds of rows.
constexpr std::size_t export_piece = 64 * 1024;

// The CSV file of the entries the cursor gives, a piece at a time, at most
// max_export_rows of them (entries logged since the count are sent too).
std::function<bool(std::string&, const std::atomic<bool>&)> csv_rows(std::shared_ptr<ArchiveCursor> cursor) {
    return [cursor, started = false, rows = std::uint64_t{0}](std::string& piece,
                                                             const std::atomic<bool>& stopping) mutable {
        if (!started) {
            piece.append(csv_start);
            append_csv_row(piece, {"时间", "用户", "地址", "操作", "详情"});
            started = true;
        }
        while (piece.size() < export_piece) {
            if (stopping) throw std::runtime_error("the server stops");
            const ArchivedEntry* entry = rows < max_export_rows ? cursor->next() : nullptr;
            if (!entry) return false;
            ++rows;
            append_csv_row(piece, {entry->time, entry->username, entry->ip, action_label(entry->action), entry->detail});
        }
        return true;
    };
}

fs::path data_dir_of(const Accounts& accounts) { return path_from_utf8(get_data_dir(accounts.paths)); }

}  // namespace

Response api_log_archive(Accounts& accounts, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    ArchiveQuery query = archive_query(ctx, body);
    const std::int64_t page = paging_value(ctx, body, "page", 1);
    const std::int64_t page_size = paging_value(ctx, body, "page_size", 50);
    const std::string refusal = page_refusal(page, page_size, max_page_size);
    if (!refusal.empty()) return message_answer(false, refusal);
    accounts.after_entries_written(ctx);
    return DeferredResponse{[data_dir = data_dir_of(accounts), query = std::move(query), page, page_size,
                             index = accounts.archive_index](const std::atomic<bool>& stopping) -> Response {
        const auto wanted_page = static_cast<std::uint64_t>(page);
        const auto wanted_size = static_cast<std::uint64_t>(page_size);
        const ArchivePage found = selects_everything(query)
                                      ? index->page(data_dir, wanted_page, wanted_size, &stopping)
                                      : read_archive_page(data_dir, query, wanted_page, wanted_size, &stopping);
        ordered_json selected = ordered_json::array();
        for (const ArchivedEntry& entry : found.entries) selected.push_back(entry_json(entry));
        return page_answer("logs", std::move(selected), found.total, page, page_size,
                           skipped_months_member(found.skipped_months));
    }};
}

Response api_log_export(Accounts& accounts, RequestContext& ctx) {
    ArchiveQuery query = archive_query(ctx, ordered_json::object());
    accounts.after_entries_written(ctx);
    return DeferredResponse{
        [data_dir = data_dir_of(accounts), query = std::move(query)](const std::atomic<bool>& stopping) -> Response {
            // Counted first, holding nothing, so that an export too large is
            // refused before it begins; the rows are then made as they are sent.
            std::uint64_t rows = 0;
            bool too_many = false;
            // Where the month being read began: a month that fails part way gives no rows.
            std::uint64_t month_rows = 0;
            const std::vector<std::string> skipped = scan_archive(
                data_dir, query,
                [&](const ArchivedEntry&) {
                    too_many = ++rows > max_export_rows;
                    return !too_many;
                },
                &stopping,
                [&](bool whole) {
                    if (!whole) rows = month_rows;
                    month_rows = rows;
                });
            if (too_many)
                return message_answer(false, "超过 " + std::to_string(max_export_rows) + " 条，请缩小日期范围后再导出");
            StreamedResponse res;
            res.header.result(http::status::ok);
            res.header.version(11);
            res.header.set(http::field::content_type, "text/csv; charset=utf-8");
            res.header.set(http::field::content_disposition, attachment_disposition("操作日志.csv"));
            res.header.set(http::field::cache_control, "no-store");
            res.next = csv_rows(std::make_shared<ArchiveCursor>(data_dir, query, skipped));
            return res;
        }};
}

}  // namespace kitbay
