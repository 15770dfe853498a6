#include "catalogue/fact_computation.h"

#include <chrono>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "catalogue/catalogue.h"
#include "catalogue/catalogue_document.h"
#include "server/system/crc32.h"
#include "server/system/open_file.h"
#include "server/system/utf8_path.h"

namespace kitbay {
namespace {

constexpr auto batch_interval = std::chrono::seconds(1);

// The catalogued paths, read on the worker: parsing a catalogue of
// thousands of entries would hold the service thread for tens of
// milliseconds. None when the document cannot be read.
std::vector<std::string> paths_in_catalogue(const AppPaths& paths) {
    try {
        return catalogued_paths(paths);
    } catch (const std::exception&) {
        return {};
    }
}

void finished(Catalogue& catalogue) {
    if (catalogue.fact_computation.end()) compute_missing_facts(catalogue);
}

}  // namespace

std::optional<FileDigests> file_digests(const std::string& utf8_path, const std::atomic<bool>& stopping) {
    std::optional<OpenFile> file = OpenFile::open_regular(utf8_path);
    if (!file) return std::nullopt;
    return file_digests(*file, stopping);
}

std::optional<FileDigests> file_digests(const OpenFile& file, const std::atomic<bool>& stopping) {
    Sha256 hash;
    Crc32 crc;
    // Reads of this size already run at the disk's and the hash's pace; a
    // larger piece would only add to the process's peak memory.
    std::string piece(256 * 1024, '\0');
    std::uint64_t offset = 0;
    try {
        for (;;) {
            if (stopping) return std::nullopt;
            const std::size_t n = file.read_at(offset, piece.data(), piece.size());
            if (n == 0) break;
            hash.update(std::string_view(piece.data(), n));
            crc.update(std::string_view(piece.data(), n));
            offset += n;
        }
    } catch (const std::exception&) {
        return std::nullopt;
    }
    return FileDigests{digest_hex(hash.finish()), crc.value()};
}

void compute_missing_facts(Catalogue& catalogue) {
    if (!catalogue.background) return;
    if (!catalogue.fact_computation.begin()) return;
    // What is known now: a fact recorded meanwhile is recorded again, no harm.
    catalogue.background([paths = catalogue.paths, known = catalogue.facts.stamps(), read = catalogue.read_details,
                          &catalogue](
                             const std::atomic<bool>& stopping, const ServiceThreadPost& on_service_thread) {
        // Facts go to the service thread in batches, at most one a second:
        // each batch rewrites the whole document, and a scan of thousands of
        // small files would otherwise rewrite it thousands of times.
        std::map<std::string, RecordedFact> batch;
        auto last_sent = std::chrono::steady_clock::now();
        const auto send = [&] {
            if (batch.empty()) return;
            on_service_thread([&catalogue, batch = std::exchange(batch, {})]() mutable {
                catalogue.facts.remember_all(catalogue.paths, std::move(batch));
            });
            last_sent = std::chrono::steady_clock::now();
        };
        for (const std::string& path : paths_in_catalogue(paths)) {
            if (stopping) return;
            const std::optional<FileStamp> before = file_stamp(path_from_utf8(path));
            const auto recorded = known.find(path);
            if (!before || (recorded != known.end() && recorded->second == *before)) continue;
            std::optional<FileDigests> digests = file_digests(path, stopping);
            // A file that changed while it was read gets its turn at the next look.
            if (!digests || file_stamp(path_from_utf8(path)) != before) continue;
            batch.insert_or_assign(path,
                                   RecordedFact(path, {*before, std::move(digests->sha256), read(path), digests->crc32}));
            if (std::chrono::steady_clock::now() - last_sent >= batch_interval) send();
        }
        send();
        on_service_thread([&catalogue] { finished(catalogue); });
    });
}

}  // namespace kitbay
