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
    // Both taken before reading, so that a change made during the read shows at the next question.
    const unsigned long generation = generation_.load();
    const std::optional<FileStamp> stamp = document_stamp(paths, catalogue_file);
    if (!stamp) return false;
    const auto current = [&](const std::shared_ptr<const Copy>& copy) {
        return copy && copy->stamp == *stamp && copy->generation == generation;
    };
    std::shared_ptr<const Copy> copy = std::atomic_load(&copy_);
    if (!current(copy)) {
        std::lock_guard<std::mutex> lock(reading_);
        copy = std::atomic_load(&copy_);
        if (!current(copy)) {
            try {
                copy = std::make_shared<const Copy>(Copy{*stamp, generation, file_paths_of(paths)});
            } catch (const std::exception&) {
                // Read again next time: the file may be held by another program for a moment.
                return false;
            }
            std::atomic_store(&copy_, copy);
        }
    }
    return std::binary_search(copy->paths.begin(), copy->paths.end(), path);
}

void OfferedPaths::forget() { generation_.fetch_add(1); }

}  // namespace kitbay
