// The kits' own routes: everyone logged in reads them, administrators
// create, change, reorder and delete them. Each change is made on the
// document as the write before left it, in the catalogue's turn of writes.
#include <algorithm>
#include <memory>
#include <set>
#include <stdexcept>

#include "catalogue/kits.h"
#include "catalogue/routes.h"
#include "server/http/body_fields.h"
#include "server/http/json_body.h"
#include "server/http/responses.h"
#include "server/system/clock.h"
#include "server/text/unicode_text.h"

namespace kitbay {
namespace {

using KitChange = std::function<std::string(std::vector<Kit>& kits)>;

ordered_json kits_json(const std::vector<Kit>& kits) {
    ordered_json listed = ordered_json::array();
    for (const Kit& kit : kits) listed.push_back(kit_json(kit));
    return listed;
}

// Runs `change` on the kits as the document holds them when its turn comes,
// writes them and keeps them; the answer is `message`, or the change's
// refusal (a message it returned instead of changing anything).
Response change_kits(Catalogue& catalogue, RequestContext& ctx, KitChange change, const std::string& message) {
    auto kits = std::make_shared<std::vector<Kit>>();
    auto refusal = std::make_shared<std::string>();
    auto written = catalogue.document_writes.start([paths = catalogue.paths, change, kits, refusal] {
        *kits = read_kits(paths);
        *refusal = change(*kits);
        if (refusal->empty()) write_kits(paths, *kits);
        return std::string();
    });
    ctx.answer_after = written;
    return ServiceStep{[&catalogue, written, kits, refusal, message](RequestContext&) -> Response {
        written->rethrow_failure();
        if (!refusal->empty()) return message_answer(false, *refusal);
        catalogue.kits.set(*kits);
        ordered_json data;
        data["success"] = true;
        data["message"] = message;
        data["kits"] = kits_json(*kits);
        return json_resp(data);
    }};
}

}  // namespace

Response api_kits(Catalogue& catalogue, RequestContext&) {
    ordered_json data;
    data["success"] = true;
    data["kits"] = kits_json(catalogue.kits.all());
    return json_resp(data);
}

Response api_kit_save(Catalogue& catalogue, RequestContext& ctx) {
    Kit kit = kit_from_json(read_json_body(ctx));
    kit.name = trim_unicode_space(kit.name);
    if (kit.name.empty()) return message_answer(false, "套餐名称不能为空");
    // The same installer twice would only be the same member twice.
    std::vector<std::string> entries;
    std::set<std::string> seen;
    for (std::string& entry : kit.entries)
        if (!entry.empty() && seen.insert(entry).second) entries.push_back(std::move(entry));
    kit.entries = std::move(entries);
    if (kit.entries.size() > kit_member_limit)
        return message_answer(false, "一个套餐最多 " + std::to_string(kit_member_limit) + " 个安装包");
    const std::string new_id = "k" + std::to_string(unix_milliseconds());
    return change_kits(
        catalogue, ctx,
        [kit, new_id](std::vector<Kit>& kits) mutable -> std::string {
            if (kit.id.empty()) {
                kit.id = new_id;
                kits.push_back(kit);
                return "";
            }
            auto found = std::find_if(kits.begin(), kits.end(), [&](const Kit& k) { return k.id == kit.id; });
            if (found == kits.end()) return "套餐不存在";
            *found = kit;
            return "";
        },
        "套餐已保存");
}

Response api_kit_delete(Catalogue& catalogue, RequestContext& ctx) {
    const std::string id = name_field(read_json_body(ctx), "id").value_or("");
    return change_kits(
        catalogue, ctx,
        [id](std::vector<Kit>& kits) -> std::string {
            auto found = std::find_if(kits.begin(), kits.end(), [&](const Kit& k) { return k.id == id; });
            if (found == kits.end()) return "套餐不存在";
            kits.erase(found);
            return "";
        },
        "套餐已删除");
}

// The kits in the order of `ids`; kits it does not name keep their order after them.
Response api_kits_order(Catalogue& catalogue, RequestContext& ctx) {
    const ordered_json* listed = body_member(read_json_body(ctx), "ids");
    if (!listed || !listed->is_array()) throw std::runtime_error("字段类型错误：ids");
    std::vector<std::string> ids;
    for (const ordered_json& id : *listed) {
        if (!id.is_string()) throw std::runtime_error("字段类型错误：ids");
        ids.push_back(id.get<std::string>());
    }
    return change_kits(
        catalogue, ctx,
        [ids](std::vector<Kit>& kits) -> std::string {
            auto rank = [&](const Kit& kit) {
                return static_cast<std::size_t>(std::find(ids.begin(), ids.end(), kit.id) - ids.begin());
            };
            std::stable_sort(kits.begin(), kits.end(), [&](const Kit& a, const Kit& b) { return rank(a) < rank(b); });
            return "";
        },
        "套餐顺序已保存");
}

}  // namespace kitbay
