#pragma once
// The catalogue document, app_data.json in the data directory. The page owns
// most of it; the server appends the entries of uploads and brings recorded
// sizes up to date, and carries every other member through in its place.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "catalogue/files/path_probe.h"
#include "server/files/app_paths.h"
#include "server/json/json_text.h"

namespace kitbay {

inline const std::string catalogue_file = "app_data.json";

// Whether anything of the catalogue's name is in the data directory.
bool catalogue_exists(const AppPaths& paths);

// The document as the file holds it, with no fallback: throws when the file is
// missing, unreadable or not JSON, or its top level is not an object.
ordered_json read_catalogue(const AppPaths& paths);

// The document's entries, each handed to `visit` as a value of its own: the
// whole document is never held, so a catalogue of thousands of entries costs
// the memory of its text. Throws as read_catalogue does.
void visit_catalogue_entries(const AppPaths& paths, const std::function<void(ordered_json& entry)>& visit);

// The file's document in the document layout, as write_catalogue would write
// it with `change` made to each entry (when given) and `added` put at the end
// of `software` (added as the last member when the document has none), made
// entry by entry. Throws as read_catalogue does, and as `change` does.
std::string relaid_catalogue(const AppPaths& paths, const std::function<void(ordered_json& entry)>& change,
                             std::vector<ordered_json> added = {});

// Replaces the file with a text relaid_catalogue made of it. Throws on failure.
void write_catalogue_text(const AppPaths& paths, const std::string& text);

// The document an upload starts when there is none: `categories` and
// `software`, both empty, in this order.
ordered_json new_catalogue();

// Replaces the file with the whole document. Throws on failure.
void write_catalogue(const AppPaths& paths, const ordered_json& document);

// What the server records of an installer it stored.
struct CatalogueEntry {
    std::string id;
    std::string category_id;
    std::string name;
    std::string version;
    std::string file_path;
    std::uint64_t file_size = 0;
    std::string file_type;
    std::string added_date;
    std::string remark;
};

// The entry as the document holds it: id, categoryId, name, version,
// filePath, fileSize, fileType, addedDate, remark, in this order.
ordered_json entry_json(const CatalogueEntry& entry);

// Appends `entry` at the end of `software`, which is added as the last member
// when the document has none. Throws when `software` is not an array.
void append_entry(ordered_json& document, ordered_json entry);

// The size of whatever is at a path (file or folder); nothing when nothing is there.
using SizeProbe = std::function<std::optional<std::uint64_t>(const std::string& path)>;

// The file system's answer: get_file_size of a path where something exists.
std::optional<std::uint64_t> size_on_disk(const std::string& path);

// The size that a probe's facts give; nothing when nothing is there.
std::optional<std::uint64_t> size_of(const PathFacts& facts);

// The `filePath` of every entry that refresh_sizes would probe, in order,
// repeats included. Throws as refresh_sizes does.
std::vector<std::string> catalogued_paths(const ordered_json& document);
// The same of the file, entry by entry. Throws as read_catalogue does.
std::vector<std::string> catalogued_paths(const AppPaths& paths);

// Brings one entry's `fileSize` up to date as refresh_sizes does; whether it changed.
bool refresh_size(ordered_json& entry, const SizeProbe& probe);

// Sets `fileSize` of each entry whose `filePath` names something whose size
// differs from the recorded one (a missing `fileSize` counts as 0, a value
// that is not a number always differs; a missing one is added last) and
// returns how many entries changed. Entries with no usable `filePath`, or
// whose file is gone, are left alone. Throws when `software` is not an array
// or holds something other than objects; the document may then be half
// changed and must not be written.
std::size_t refresh_sizes(ordered_json& document, const SizeProbe& probe = size_on_disk);

// A byte count in megabytes with exactly one decimal, to the nearest tenth:
// "3.0" for 3145728 bytes, "0.0" up to 52428 bytes.
std::string megabytes_text(std::uint64_t bytes);

}  // namespace kitbay
