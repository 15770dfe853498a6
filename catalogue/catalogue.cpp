/*
 * Fills a Catalogue from its data directory at start: archived download counts, then computed
 * facts, kits and resumable uploads.
 */
#include "catalogue/catalogue.h"

#include "server/system/utf8_path.h"

namespace kitbay {

void load_catalogue_state(Catalogue& catalogue) {
    catalogue.download_counts = count_archived_downloads(path_from_utf8(get_data_dir(catalogue.paths)));
    catalogue.facts.load(catalogue.paths);
    catalogue.kits.load(catalogue.paths);
    load_resumable_uploads(catalogue.resumable, catalogue.paths);
}

}  // namespace kitbay
