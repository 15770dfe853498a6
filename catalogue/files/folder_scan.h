#pragma once
// The folder scan: every installer file in a folder and all folders below it.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "catalogue/files/folder_listing.h"
#include "server/json/json_text.h"
#include "server/text/server_path.h"

namespace kitbay {

struct ScanResult {
    std::string path;  // the folder's path joined with the name
    std::string name;  // as the file system lists it
    std::uint64_t size = 0;
    std::string type;  // the lower-case extension
    // The folders from the scanned one down to the file's, outermost first; none for its own files.
    std::vector<std::string> folders;
};

// Walks depth first from `folder_path`: in each folder its files first, in
// the listing order, those with an installer extension (any letter case)
// recorded; then each subfolder in the listing order, walked the same way.
// Every path starts with `folder_path` exactly as given. Links, junctions and
// other reparse points are never entered (a link to a folder is not a file
// either), so the walk always ends; a folder that cannot be listed adds
// nothing. Gives up early, with what it found so far, once `stopping` is set.
std::vector<ScanResult> scan_installers(const std::string& folder_path, const std::atomic<bool>& stopping,
                                        PathStyle style = native_path_style(), const FolderLister& list = list_folder);

// The result as the answer carries it: path, name, size, type in this order.
ordered_json scan_result_json(const ScanResult& result);

}  // namespace kitbay
