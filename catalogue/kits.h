#pragma once
// Kits: named, ordered lists of catalogue entries (the installers a new PC
// needs), kept in data/kits.json: {"kits": [{"id": "k<ms>", "name", "remark",
// "entries": [catalogue entry ids]}]}. The catalogue document keeps its own
// format; an entry that left the catalogue is left out of its kits' zips
// and shown as gone by the page. A system data file: the data-file routes
// refuse it, only the kit routes change it.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "server/files/app_paths.h"
#include "server/json/json_text.h"

namespace kitbay {

inline const std::string kits_file = "kits.json";

// Members a kit or a selection may hold: its zip's headers stay a few KiB,
// and every member is checked before the first byte goes out.
inline constexpr std::size_t kit_member_limit = 100;

struct Kit {
    std::string id;
    std::string name;
    std::string remark;
    std::vector<std::string> entries;
};

ordered_json kit_json(const Kit& kit);
// The kit a request or the document gives; throws with the user's message
// when a member is missing or of the wrong type.
Kit kit_from_json(const ordered_json& value);

// The document on disk: no kits when it is missing; one that cannot be read
// is set aside at the next write and read as no kits.
std::vector<Kit> read_kits(const AppPaths& paths);
// Replaces the document. Throws on failure.
void write_kits(const AppPaths& paths, const std::vector<Kit>& kits);

// The kits as the server last read or wrote them, for answers on the service thread.
class Kits {
public:
    void load(const AppPaths& paths) { kits_ = read_kits(paths); }
    void set(std::vector<Kit> kits) { kits_ = std::move(kits); }
    const std::vector<Kit>& all() const { return kits_; }
    const Kit* find(const std::string& id) const;

private:
    std::vector<Kit> kits_;
};

}  // namespace kitbay
