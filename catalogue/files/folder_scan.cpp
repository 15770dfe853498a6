/*
 * Collects the installer files of a folder tree. Visiting a folder records its files at once and
 * puts its subfolders on a stack; the loop then takes the next subfolder of the topmost folder,
 * visits it, and drops a folder when none are left. This gives depth-first order, with a folder's
 * own files ahead of those below it.
 */
#include "catalogue/files/folder_scan.h"

#include "catalogue/files/file_kind.h"
#include "catalogue/files/folder_listing.h"

namespace kitbay {
namespace {

// A folder whose subfolders are still to be walked.
struct OpenFolder {
    std::vector<std::string> folders;  // its own, below the scanned folder
    std::vector<std::string> subfolders;
    std::vector<std::string> subfolder_names;
    // Index of the next subfolder to walk; the strings before it have been moved from.
    std::size_t next = 0;
};

}  // namespace

std::vector<ScanResult> scan_installers(const std::string& folder_path, const std::atomic<bool>& stopping,
                                        PathStyle style, const FolderLister& list) {
    std::vector<ScanResult> results;
    // An explicit stack rather than recursion: the tree may be deeper than a thread's stack allows.
    std::vector<OpenFolder> open;
    auto visit = [&](const std::string& folder, std::vector<std::string> folders) {
        auto entries = list(folder);
        if (!entries) return;
        OpenFolder opened;
        for (const FolderEntry& entry : *entries) {
            const std::string path = join_path(folder, entry.name, style);
            if (entry.is_folder) {
                if (entry.is_link) continue;
                opened.subfolders.push_back(path);
                opened.subfolder_names.push_back(entry.name);
            } else if (!entry.is_special && is_installer_file(entry.name)) {
                // The folder names are copied for each file: scanning /s, the file /s/a/b/x.exe
                // gets "a" and "b".
                results.push_back({path, entry.name, get_file_size(path), get_file_type(entry.name), folders});
            }
        }
        opened.folders = std::move(folders);
        open.push_back(std::move(opened));
    };

    visit(folder_path, {});
    // The flag is read between folders, so a listing under way is finished first, and the starting
    // folder is visited even when it is already set.
    while (!open.empty() && !stopping) {
        OpenFolder& top = open.back();
        if (top.next == top.subfolders.size()) {
            open.pop_back();
            continue;
        }
        // Everything needed from `top` is taken out before visit, whose push_back may move the
        // stack's elements and leave the reference dangling.
        std::vector<std::string> folders = top.folders;
        folders.push_back(std::move(top.subfolder_names[top.next]));
        const std::string subfolder = std::move(top.subfolders[top.next++]);
        visit(subfolder, std::move(folders));
    }
    return results;
}

ordered_json scan_result_json(const ScanResult& result) {
    ordered_json item;
    item["path"] = result.path;
    item["name"] = result.name;
    item["size"] = result.size;
    item["type"] = result.type;
    return item;
}

}  // namespace kitbay
