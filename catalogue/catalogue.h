#pragma once
// What the catalogue keeps for the life of the process, beside its document
// in the data directory. Handlers run one at a time on the service thread, so
// none of it is locked.
#include <functional>
#include <memory>
#include <string>
#include <utility>

#include "accounts/operation_recorder.h"
#include "catalogue/download_counts.h"
#include "catalogue/download_log_rule.h"
#include "catalogue/fact_computation.h"
#include "catalogue/files/folder_listing.h"
#include "catalogue/files/path_probe.h"
#include "catalogue/installer/installer_facts.h"
#include "catalogue/installer/shared_icons.h"
#include "catalogue/kits.h"
#include "catalogue/offered_paths.h"
#include "catalogue/resumable_uploads.h"
#include "server/files/app_paths.h"
#include "server/http/awaited_work.h"
#include "server/system/background_work.h"
#include "server/system/rename_file.h"

namespace kitbay {

struct Catalogue {
    Catalogue(AppPaths given_paths, OperationRecorder& recorder) : paths(std::move(given_paths)), records(recorder) {}

    AppPaths paths;
    // Who asks, and the log entries of uploads and downloads.
    OperationRecorder& records;
    // Asked on a worker thread about catalogued paths (downloads, the refresh
    // of sizes); the file system, or a test's double.
    PathProbe path_probe = probe_path;
    // How the folder scan lists each folder it walks; the file system, or a test's tree.
    FolderLister scan_listing = list_folder;
    // The downloads lately logged, so that one download in several ranges is logged once.
    DownloadLogRule download_log;
    // How often each file was downloaded, counted from the archive at start.
    DownloadCounts download_counts;
    // Reads what an installer says of itself, on a worker: in the installer
    // reader's helper process once the application has one.
    std::function<InstallerDetails(const std::string& utf8_path)> read_details = read_installer_details;
    // Moves a finished upload into uploads/, on a worker; the file system, or
    // a test's double of a file that another program holds.
    RenameNoReplace move_upload = rename_no_replace;
    // The paths the catalogue offers for download, while its document is
    // unchanged; asked on the workers, which each hold it.
    std::shared_ptr<OfferedPaths> offered = std::make_shared<OfferedPaths>();
    // What the server computed about the installers (their SHA-256 and CRC-32).
    InstallerFacts facts;
    // The kits as kits.json holds them; changed only through their routes.
    Kits kits;
    // Starts work nobody waits for on the server's workers; the service sets it.
    BackgroundRunner background;
    // Whether facts are being computed now (fact_computation.h).
    FactComputation fact_computation;
    // The catalogue's and the data files' writes, on the workers one at a
    // time: each reads what the one before left, and its answer waits for it.
    AwaitedWork document_writes;
    // The resumable uploads under way, and the answers of those lately finished.
    ResumableUploads resumable;
    // The icons being answered, one copy each. An icon is at most 4 MiB: a
    // few are kept for the next ask, and all those held stay within 32 MiB.
    std::shared_ptr<SharedIcons> icons = std::make_shared<SharedIcons>(8u << 20, 32u << 20);
};

// Reads what the catalogue keeps on disk beside its document: the download
// counts from the log's archive, the computed facts and the resumable uploads
// under way. Before the service starts; never fails.
void load_catalogue_state(Catalogue& catalogue);

}  // namespace kitbay
