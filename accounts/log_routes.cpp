/*
 * Answers a request for the operation log with one page of it, copied from the entries load_logs
 * gives, newest first, so that page 1 holds the latest.
 */
#include <algorithm>
#include <cstdint>

#include "accounts/operation_log.h"
#include "accounts/routes.h"
#include "server/http/json_body.h"
#include "server/http/paging.h"
#include "server/http/responses.h"

namespace kitbay {

Response api_logs(Accounts& accounts, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    const std::int64_t page = paging_value(ctx, body, "page", 1);
    const std::int64_t page_size = paging_value(ctx, body, "page_size", 50);
    const LogEntries& logs = load_logs(accounts.paths, accounts.operation_log);
    const auto total = static_cast<std::uint64_t>(logs.size());

    // Pages are counted from 1 and hold at least one entry; any other numbers select nothing.
    ordered_json selected = ordered_json::array();
    if (page >= 1 && page_size >= 1) {
        const auto size = static_cast<std::uint64_t>(page_size);
        const auto skipped_pages = static_cast<std::uint64_t>(page - 1);
        // Compared as page counts before multiplying, so that a huge page number cannot overflow
        // start: 120 entries at 50 a page make (120 + 49) / 50 = 3 pages, page 3 runs from 100 to
        // 120 and page 4 stays empty.
        if (skipped_pages < (total + size - 1) / size) {
            const std::uint64_t start = skipped_pages * size;
            const std::uint64_t end = std::min(total, start + size);
            for (std::uint64_t at = start; at < end; ++at) selected.push_back(logs[static_cast<std::size_t>(at)]);
        }
    }

    return page_answer("logs", std::move(selected), total, page, page_size);
}

}  // namespace kitbay
