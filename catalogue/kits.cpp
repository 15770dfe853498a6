/*
 * Converts kits to and from JSON and keeps the whole list in one document. Parsing a single kit is
 * strict and throws, while read_kits catches that per kit, so the rest of the list still loads.
 * Writing replaces the full list.
 */
#include "catalogue/kits.h"

#include <stdexcept>

#include "server/files/json_document.h"

namespace kitbay {
namespace {

// {} passes and reads as no kits; {"kits": 5} does not.
bool usable_document(const ordered_json& value) {
    if (!value.is_object()) return false;
    const auto kits = value.find("kits");
    return kits == value.end() || kits->is_array();
}

// Null counts as missing and gives "" when not required, but a wrong type such as 5 throws either
// way.
std::string text_member(const ordered_json& value, const char* name, bool required) {
    const auto member = value.find(name);
    if (member == value.end() || member->is_null()) {
        if (required) throw std::runtime_error("缺少字段：" + std::string(name));
        return "";
    }
    if (!member->is_string()) throw std::runtime_error("字段类型错误：" + std::string(name));
    return member->get<std::string>();
}

}  // namespace

ordered_json kit_json(const Kit& kit) {
    // Starts as an array so that a kit without entries gives [], not null.
    ordered_json entries = ordered_json::array();
    for (const std::string& entry : kit.entries) entries.push_back(entry);
    return {{"id", kit.id}, {"name", kit.name}, {"remark", kit.remark}, {"entries", std::move(entries)}};
}

Kit kit_from_json(const ordered_json& value) {
    if (!value.is_object()) throw std::runtime_error("套餐格式错误");
    Kit kit;
    kit.id = text_member(value, "id", false);
    kit.name = text_member(value, "name", false);
    kit.remark = text_member(value, "remark", false);
    const auto entries = value.find("entries");
    if (entries != value.end() && !entries->is_null()) {
        if (!entries->is_array()) throw std::runtime_error("字段类型错误：entries");
        for (const ordered_json& entry : *entries) {
            // One entry that is not text rejects the whole kit.
            if (!entry.is_string()) throw std::runtime_error("字段类型错误：entries");
            kit.entries.push_back(entry.get<std::string>());
        }
    }
    return kit;
}

std::vector<Kit> read_kits(const AppPaths& paths) {
    const ordered_json document = read_json_document(paths, kits_file, ordered_json::object(), usable_document);
    std::vector<Kit> kits;
    const auto listed = document.find("kits");
    if (listed == document.end()) return kits;
    for (const ordered_json& value : *listed) {
        // A kit damaged by hand costs itself only.
        try {
            Kit kit = kit_from_json(value);
            // kit_from_json lets a missing id through as empty text; such a kit is dropped here.
            if (!kit.id.empty()) kits.push_back(std::move(kit));
        } catch (const std::exception&) {
        }
    }
    return kits;
}

void write_kits(const AppPaths& paths, const std::vector<Kit>& kits) {
    // An empty list must stay an array: null would fail usable_document.
    ordered_json listed = ordered_json::array();
    for (const Kit& kit : kits) listed.push_back(kit_json(kit));
    write_json_document(paths, kits_file, ordered_json{{"kits", std::move(listed)}}, usable_document);
}

// The pointer leads into kits_, so it is valid only until the next load or set.
const Kit* Kits::find(const std::string& id) const {
    for (const Kit& kit : kits_)
        if (kit.id == id) return &kit;
    return nullptr;
}

}  // namespace kitbay
