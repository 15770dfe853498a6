#include "catalogue/offered_paths.h"

#include <algorithm>
#include <exception>
#include <utility>

#include "catalogue/catalogue_document.h"

namespace kitbay {
namespace {

// Every `filePath` that is text, of entries that are objects, read entry by
// entry; a document of another shape offers nothing.
std::vector<std::string> file_paths_of(const AppPaths& paths) {
    std::vector<std::string> found;
    try {
        visit_catalogue_entries(paths, [&](ordered_json& entry) {
            if (!entry.is_object()) return;
            auto file_path = entry.find("filePath");
            if (file_path != entry.end() && file_path->is_string())
                found.push_back(std::move(file_path->get_ref<std::string&>()));
        });
    } catch (const MemberNotAnArray&) {
        found.clear();
    }
    std::sort(found.begin(), found.end());
    found.shrink_to_fit();
    return found;
}

}  // namespace

bool OfferedPaths::offers(const AppPaths& paths, const std::string& path) {
    // Stamped before reading, so that a change made during the read shows at the next question.
    const std::optional<FileStamp> stamp = document_stamp(paths, catalogue_file);
    if (!stamp) {
        forget();
        return false;
    }
    if (!stamp_ || *stamp_ != *stamp) {
        try {
            paths_ = file_paths_of(paths);
            stamp_ = stamp;
        } catch (const std::exception&) {
            // Read again next time: the file may be held by another program for a moment.
            forget();
            return false;
        }
    }
    return std::binary_search(paths_.begin(), paths_.end(), path);
}

void OfferedPaths::forget() {
    stamp_.reset();
    paths_.clear();
    paths_.shrink_to_fit();
}

}  // namespace kitbay
