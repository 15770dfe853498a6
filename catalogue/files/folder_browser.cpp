/*
 * Builds the JSON arrays from which a page browses the server's folders. Browsing starts at the
 * drive roots; each further call takes one path, works out its parent as text, reads its entries
 * from the file system and turns those that pass the filter into objects. No state is kept between
 * calls.
 */
#include "catalogue/files/folder_browser.h"

#include "catalogue/files/file_kind.h"
#include "catalogue/files/folder_listing.h"
#include "catalogue/files/parent_path.h"

namespace kitbay {
namespace {

ordered_json item(const std::string& name, const std::string& path, bool is_dir) {
    ordered_json entry;
    entry["name"] = name;
    entry["path"] = path;
    entry["is_dir"] = is_dir;
    return entry;
}

}  // namespace

ordered_json drive_items() {
    ordered_json drives = ordered_json::array();
    for (const DriveRoot& drive : server_drives()) drives.push_back(item(drive.name, drive.path, true));
    return drives;
}

ordered_json folder_items(const std::string& current, BrowseKind kind, PathStyle style) {
    ordered_json items = ordered_json::array();
    // Added before the folder is read, so a folder that cannot be listed still offers the way up.
    if (auto parent = parent_entry_path(current, style)) items.push_back(item("..", *parent, true));
    const auto entries = list_folder(current);
    if (!entries) return items;
    for (const FolderEntry& entry : *entries) {
        const std::string path = join_path(current, entry.name, style);
        if (kind == BrowseKind::everything || entry.is_folder) {
            items.push_back(item(entry.name, path, entry.is_folder));
        } else if (is_installer_file(entry.name)) {
            // Folders took the branch above, so a folder named like an installer gets no size or
            // type.
            ordered_json installer = item(entry.name, path, false);
            installer["size"] = get_file_size(path);
            installer["type"] = get_file_type(path);
            items.push_back(std::move(installer));
        }
    }
    return items;
}

}  // namespace kitbay
