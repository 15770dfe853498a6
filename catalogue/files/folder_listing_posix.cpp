/*
 * Reads folders through the POSIX directory calls and tells folders, links and special files
 * apart. The kind that readdir reports is used where it settles the matter; a further stat call is
 * made just for links and for entries of unknown kind, which keeps large listings cheap.
 */
#include "catalogue/files/folder_listing.h"

#include <dirent.h>
#include <sys/stat.h>

#include <memory>

#include "server/text/server_path.h"

namespace kitbay {
namespace {

struct DirCloser {
    void operator()(DIR* dir) const { ::closedir(dir); }
};

// A link to a folder ends with both is_link and is_folder set, because lstat or d_type describes
// the link and stat what it leads to. A walk needs both flags to avoid entering it.
FolderEntry entry_of(const std::string& folder, const dirent& item) {
    FolderEntry entry{item.d_name};
    const std::string path = join_path(folder, entry.name, PathStyle::posix);
    struct stat info {};
    if (item.d_type == DT_UNKNOWN) {
        // Some file systems do not report the kind while listing.
        entry.is_link = ::lstat(path.c_str(), &info) == 0 && S_ISLNK(info.st_mode);
    } else {
        entry.is_link = item.d_type == DT_LNK;
    }
    if (item.d_type == DT_DIR) {
        entry.is_folder = true;
    } else if (entry.is_link || item.d_type == DT_UNKNOWN) {
        // A link that leads nowhere is neither: it stays an entry like a file.
        if (::stat(path.c_str(), &info) == 0) {
            entry.is_folder = S_ISDIR(info.st_mode);
            entry.is_special = !S_ISDIR(info.st_mode) && !S_ISREG(info.st_mode);
        }
    } else {
        entry.is_special = item.d_type != DT_REG;
    }
    return entry;
}

}  // namespace

std::optional<std::vector<FolderEntry>> list_folder(const std::string& folder) {
    if (folder.empty()) return std::nullopt;
    std::unique_ptr<DIR, DirCloser> dir(::opendir(folder.c_str()));
    if (!dir) return std::nullopt;
    std::vector<FolderEntry> entries;
    // The record belongs to the directory stream and may be overwritten by the next readdir, so
    // entry_of copies the name.
    while (const dirent* item = ::readdir(dir.get())) {
        const std::string_view name = item->d_name;
        if (name == "." || name == "..") continue;
        entries.push_back(entry_of(folder, *item));
    }
    return entries;
}

bool path_exists(const std::string& path) {
    struct stat info {};
    // lstat does not follow the link, so a dangling one still exists here.
    return !path.empty() && ::lstat(path.c_str(), &info) == 0;
}

std::vector<DriveRoot> server_drives() { return {{"/", "/"}}; }

}  // namespace kitbay
