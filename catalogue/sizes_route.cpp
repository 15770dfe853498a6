#include "catalogue/routes.h"

#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "catalogue/catalogue_document.h"
#include "catalogue/fact_computation.h"
#include "server/http/responses.h"

namespace kitbay {
namespace {

// What the probe found at each catalogued path: the size, or nothing there.
using ProbedSizes = std::map<std::string, std::optional<std::uint64_t>>;

// The sizes applied to the document as it is when the write's turn comes, so
// a save made meanwhile is kept; paths that were not probed (entries added
// meanwhile) are left as they are. Nothing when there is no catalogue.
std::optional<std::size_t> apply_sizes(const AppPaths& paths, const ProbedSizes& sizes) {
    if (!catalogue_exists(paths)) return std::nullopt;
    const SizeProbe probed = [&](const std::string& path) -> std::optional<std::uint64_t> {
        auto found = sizes.find(path);
        return found == sizes.end() ? std::nullopt : found->second;
    };
    std::size_t updated = 0;
    const std::string text =
        relaid_catalogue(paths, [&](ordered_json& entry) { updated += refresh_size(entry, probed) ? 1 : 0; });
    // Written even when nothing changed: the file then shows the document layout.
    write_catalogue_text(paths, text);
    return updated;
}

}  // namespace

// The sizes are probed on a worker, as a catalogued path may lie on a share
// that does not answer; they are then applied, on a worker too, in the
// catalogue's turn of writes.
Response api_refresh_sizes(Catalogue& catalogue, RequestContext&) {
    const AppPaths& paths = catalogue.paths;
    if (!catalogue_exists(paths)) return message_answer(false, "数据文件不存在");
    return DeferredResponse{[&paths, probe = catalogue.path_probe, &catalogue](
                                const std::atomic<bool>& stopping) -> Response {
        // Read here too, so a document the refresh refuses is refused before any probe.
        const std::vector<std::string> probed = catalogued_paths(paths);
        ProbedSizes sizes;
        for (const std::string& path : probed) {
            if (stopping) break;
            if (!sizes.count(path)) sizes[path] = size_of(probe(path));
        }
        return ServiceStep{[sizes = std::move(sizes), &catalogue](RequestContext& ctx) -> Response {
            auto updated = std::make_shared<std::optional<std::size_t>>();
            auto written = catalogue.document_writes.start([paths = catalogue.paths, sizes, updated] {
                *updated = apply_sizes(paths, sizes);
                return std::string();
            });
            ctx.answer_after = written;
            return ServiceStep{[&catalogue, written, updated](RequestContext&) -> Response {
                written->rethrow_failure();
                if (!*updated) return message_answer(false, "数据文件不存在");
                catalogue.offered->forget();
                // A size that changed is a file that changed: its digest too.
                compute_missing_facts(catalogue);
                ordered_json data;
                data["success"] = true;
                data["updated"] = **updated;
                data["message"] = "已刷新 " + std::to_string(**updated) + " 个文件大小";
                return json_resp(data);
            }};
        }};
    }};
}

}  // namespace kitbay
