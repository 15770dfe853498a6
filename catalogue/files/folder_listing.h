#pragma once
// What the scan and the folder browser read of the server's file system: the
// entries of one folder, whether a path exists, and the drives. Names and
// paths are UTF-8; a folder path is used as received.
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kitbay {

struct FolderEntry {
    std::string name;  // as the file system lists it
    // A folder, or a link to one; an entry whose kind cannot be read is not.
    bool is_folder = false;
    // A symbolic link, junction or other reparse point: never entered by a walk.
    bool is_link = false;
    // Neither a folder nor a regular file, itself or where its link leads: a
    // named pipe, a device, a socket. Nothing to offer, and opening one may
    // wait for ever or never end.
    bool is_special = false;
};

// Every entry of the folder, hidden and system ones included, without "."
// and "..", in the order the file system gives them. Nothing when the
// folder cannot be listed (missing, a file, access refused).
std::optional<std::vector<FolderEntry>> list_folder(const std::string& folder);

// How a walk lists a folder: list_folder, or a test's tree.
using FolderLister = std::function<std::optional<std::vector<FolderEntry>>(const std::string& folder)>;

// Whether a file, folder or link is at the path.
bool path_exists(const std::string& path);

struct DriveRoot {
    std::string name;
    std::string path;
};

// The roots the folder browser starts from. Windows: each drive from A to Z
// whose root exists, named like "C盘" with the path "C:\" (a drive without a
// medium does not exist). POSIX: the file system's root alone, name "/" and
// path "/".
std::vector<DriveRoot> server_drives();

}  // namespace kitbay
