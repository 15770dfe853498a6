/*
 * Reads, changes and writes the catalogue document in two ways: whole, as an ordered_json in
 * memory, or entry by entry, by passing the file's text through relay_object_text with an
 * ArrayMemberEdit. Both ways refuse a `software` that is not an array, and both take an entry's
 * path from file_path_of, so they agree on which entries name a file. A text from relaid_catalogue
 * goes to write_catalogue_text with no other write of the file between the two, or that write
 * would be lost.
 */
#include "catalogue/catalogue_document.h"

#include <cmath>
#include <stdexcept>
#include <utility>

#include "catalogue/files/file_kind.h"
#include "catalogue/files/path_probe.h"
#include "server/files/json_document.h"
#include "server/http/json_body.h"

namespace kitbay {
namespace {

// The entries' list; null when the document has none.
const ordered_json* software_of(const ordered_json& document) {
    // find also gives end() for a value that is not an object, so such a document counts as one
    // without a list.
    auto found = document.find("software");
    if (found == document.end()) return nullptr;
    if (!found->is_array()) throw std::runtime_error("数据文件中的 software 不是数组");
    return &*found;
}

ordered_json* software_of(ordered_json& document) {
    // as_const picks the overload above; without it this one would call itself forever. Casting
    // const away is sound because the caller's document is not const.
    return const_cast<ordered_json*>(software_of(std::as_const(document)));
}

// Whether the recorded value is the number `size`: 12 and 12.0 are, "12" is not.
bool records_size(const ordered_json* recorded, std::uint64_t size) {
    // A missing size matches an empty file, so that entry gains no `fileSize`.
    if (!recorded) return size == 0;
    if (recorded->is_number_unsigned()) return recorded->get<std::uint64_t>() == size;
    if (recorded->is_number_integer()) {
        const std::int64_t value = recorded->get<std::int64_t>();
        // The sign is tested before the cast, which would turn -1 into 2^64 - 1.
        return value >= 0 && static_cast<std::uint64_t>(value) == size;
    }
    if (recorded->is_number_float()) {
        // The range is tested before the cast, since converting a double that does not fit is
        // undefined. NaN fails the first comparison, and 12.5 fails the floor test.
        const double value = recorded->get<double>();
        // 2^64 is exactly representable; anything from there up is no file size.
        return value >= 0 && value < 18446744073709551616.0 && std::floor(value) == value &&
               static_cast<std::uint64_t>(value) == size;
    }
    return false;
}

// The pointer leads into `object` and holds only until its members change.
const ordered_json* member_of(const ordered_json& object, const char* name) {
    auto found = object.find(name);
    return found == object.end() ? nullptr : &*found;
}

// The entry's `filePath` when it is text that is not empty: a path of
// another type names no file. Throws when the entry is not an object.
std::optional<std::string> file_path_of(const ordered_json& entry) {
    if (!entry.is_object()) throw std::runtime_error("数据文件的 software 中有不是对象的条目");
    const ordered_json* file_path = member_of(entry, "filePath");
    // A missing member is a null pointer here, so the emptiness test has to come before is_string
    // reads through it.
    if (is_empty_value(file_path) || !file_path->is_string()) return std::nullopt;
    return file_path->get<std::string>();
}

// Calls visit(entry, path) for each entry of `software` with a file path, in
// order. Throws when `software` is not an array of objects.
template <class Document, class Visit>
void for_each_file_entry(Document& document, Visit visit) {
    // Const or not as `Document` is, so one template serves readers and writers. The path handed
    // to `visit` is a copy that lives only for that call.
    auto* software = software_of(document);
    if (!software) return;
    for (auto& entry : *software)
        if (std::optional<std::string> path = file_path_of(entry)) visit(entry, *path);
}

// The settings shared by both entry-by-entry functions. The messages repeat those of
// read_catalogue and software_of, so a malformed document gives the same error whichever way it is
// read.
ArrayMemberEdit software_edit() {
    ArrayMemberEdit edit;
    edit.member = "software";
    edit.not_an_object = "数据文件的顶层不是对象";
    edit.not_an_array = "数据文件中的 software 不是数组";
    return edit;
}

}  // namespace

bool catalogue_exists(const AppPaths& paths) { return document_exists(paths, catalogue_file); }

ordered_json read_catalogue(const AppPaths& paths) {
    ordered_json document = read_json_document(paths, catalogue_file);
    if (!document.is_object()) throw std::runtime_error("数据文件的顶层不是对象");
    return document;
}

void visit_catalogue_entries(const AppPaths& paths, const std::function<void(ordered_json& entry)>& visit) {
    ArrayMemberEdit edit = software_edit();
    edit.each = visit;
    // Only the visits matter: the returned text is dropped, and with it whatever `visit` changes
    // in an entry.
    edit.lay_out = false;
    relay_object_text(read_document_text(paths, catalogue_file), edit);
}

std::string relaid_catalogue(const AppPaths& paths, const std::function<void(ordered_json& entry)>& change,
                             std::vector<ordered_json> added) {
    ArrayMemberEdit edit = software_edit();
    edit.each = change;
    edit.append = std::move(added);
    return relay_object_text(read_document_text(paths, catalogue_file), edit);
}

void write_catalogue_text(const AppPaths& paths, const std::string& text) {
    // The text was laid out from the file now there, which was readable.
    write_document_text(paths, catalogue_file, text, {}, ExistingDocument::trusted);
}

ordered_json new_catalogue() {
    ordered_json document = ordered_json::object();
    document["categories"] = ordered_json::array();
    document["software"] = ordered_json::array();
    return document;
}

void write_catalogue(const AppPaths& paths, const ordered_json& document) {
    write_json_document(paths, catalogue_file, document);
}

ordered_json entry_json(const CatalogueEntry& entry) {
    ordered_json json = ordered_json::object();
    // ordered_json keeps the order of insertion, so the order of these lines is the order in the
    // file.
    json["id"] = entry.id;
    json["categoryId"] = entry.category_id;
    json["name"] = entry.name;
    json["version"] = entry.version;
    json["filePath"] = entry.file_path;
    json["fileSize"] = entry.file_size;
    json["fileType"] = entry.file_type;
    json["addedDate"] = entry.added_date;
    json["remark"] = entry.remark;
    return json;
}

void append_entry(ordered_json& document, ordered_json entry) {
    ordered_json* software = software_of(document);
    if (!software) software = &(document["software"] = ordered_json::array());
    software->push_back(std::move(entry));
}

std::optional<std::uint64_t> size_on_disk(const std::string& path) { return size_of(probe_path(path)); }

std::optional<std::uint64_t> size_of(const PathFacts& facts) {
    // Nothing rather than 0 for a missing file: refresh_size then keeps the recorded size instead
    // of overwriting it with 0.
    if (!facts.exists) return std::nullopt;
    return facts.size;
}

std::vector<std::string> catalogued_paths(const ordered_json& document) {
    std::vector<std::string> paths;
    for_each_file_entry(document, [&](const ordered_json&, const std::string& path) { paths.push_back(path); });
    return paths;
}

std::vector<std::string> catalogued_paths(const AppPaths& paths) {
    std::vector<std::string> found;
    visit_catalogue_entries(paths, [&](ordered_json& entry) {
        // The path can be moved out because file_path_of returned a copy; the entry itself is not
        // touched.
        if (std::optional<std::string> path = file_path_of(entry)) found.push_back(std::move(*path));
    });
    return found;
}

bool refresh_size(ordered_json& entry, const SizeProbe& probe) {
    const std::optional<std::string> path = file_path_of(entry);
    if (!path) return false;
    const std::optional<std::uint64_t> size = probe(*path);
    // Writes only on a real difference: with 12 on disk, a recorded 12.0 stays as it is, while the
    // text "12" is replaced by the number 12. The result tells the caller whether the entry
    // changed.
    if (!size || records_size(member_of(entry, "fileSize"), *size)) return false;
    entry["fileSize"] = *size;
    return true;
}

std::size_t refresh_sizes(ordered_json& document, const SizeProbe& probe) {
    std::size_t updated = 0;
    // Entries change in place, one after another, so an error at the third leaves the first two
    // already updated. A document without a list counts 0 changes.
    if (ordered_json* software = software_of(document))
        for (ordered_json& entry : *software) updated += refresh_size(entry, probe) ? 1 : 0;
    return updated;
}

// Whole megabytes are split off before multiplying by ten, so that even counts near 2^64 do not
// overflow. 1572864 bytes give 1 * 10 + 5 = 15 tenths, "1.5". Rounding carries over by itself:
// 1048575 bytes give 0 * 10 + 10 tenths, "1.0".
std::string megabytes_text(std::uint64_t bytes) {
    constexpr std::uint64_t megabyte = 1024 * 1024;
    // Tenths rounded to nearest; no byte count falls exactly halfway.
    const std::uint64_t tenths = bytes / megabyte * 10 + ((bytes % megabyte) * 10 + megabyte / 2) / megabyte;
    return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10);
}

}  // namespace kitbay
