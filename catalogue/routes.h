#pragma once
// The routes of the catalogue and its files: upload and refresh of sizes,
// folder scans and the folder browser, downloads and the data-file exchange.
#include <string>

#include "catalogue/catalogue.h"
#include "server/http/body_policy.h"
#include "server/http/http_types.h"

namespace kitbay {

// What the server computed about the catalogued installers: {"<path>":
// {"size", "sha256"}} for everyone logged in (facts_routes.cpp).
Response api_installer_facts(Catalogue& catalogue, RequestContext& ctx);
// The icon of the catalogued program at ?path=, as an .ico with an entity
// tag; 404 when the catalogue does not offer it or it carries none (icon_route.cpp).
Response api_installer_icon(Catalogue& catalogue, RequestContext& ctx);

// Forgets the facts of `path` (of every file when empty) and computes them
// again in the background; administrators (facts_routes.cpp).
Response api_recompute_facts(Catalogue& catalogue, RequestContext& ctx);

// The routes that change the catalogue: the refresh of sizes (sizes_route.cpp)
// and the upload (upload_route.cpp).
Response api_refresh_sizes(Catalogue& catalogue, RequestContext& ctx);
Response api_upload_installer(Catalogue& catalogue, RequestContext& ctx);
// The upload's answer to any failure while the file is received, stored or
// recorded: the error's text after "上传失败：".
Response upload_failure(const std::string& error_text);

// The resumable upload (resumable_upload_routes.cpp), tus 1.0.0 under
// /api/uploads/: OPTIONS tells what the server supports, POST makes an upload
// and answers its URL, HEAD its offset, PATCH appends at that offset (its body
// through resumable_upload_body), DELETE ends it, and GET, once the last byte
// is in, answers what the form upload answers.
Response api_uploads_options(Catalogue& catalogue, RequestContext& ctx);
Response api_uploads_create(Catalogue& catalogue, RequestContext& ctx);
Response api_upload_head(Catalogue& catalogue, RequestContext& ctx);
Response api_upload_patch(Catalogue& catalogue, RequestContext& ctx);
Response api_upload_delete(Catalogue& catalogue, RequestContext& ctx);
Response api_upload_result(Catalogue& catalogue, RequestContext& ctx);
SinkFactory resumable_upload_body(Catalogue& catalogue);
// A failure of the resumable way: 500 with the upload's failure envelope.
Response resumable_upload_failure(const std::string& error_text);
// Removes the uploads whose time is up (at each creation and on the service's timer).
void remove_expired_uploads(Catalogue& catalogue);

// The folder scan and the server-side folder browser (scan_routes.cpp). None
// of them writes anything: they only read the server's file system.
// Every installer below folder_path with what it says of itself; the walk
// runs off the service thread.
Response api_scan_folder(Catalogue& catalogue, RequestContext& ctx);
// The drive list, or one folder's entries.
Response api_select_folder(RequestContext& ctx);
// As api_select_folder, listing only folders and installer files.
Response api_select_installer_file(RequestContext& ctx);
// Answers exactly as api_select_folder; the data directory never changes.
Response api_change_data_dir(RequestContext& ctx);

// Installer download (download_route.cpp); its refusals are HTML pages.
Response api_download(Catalogue& catalogue, RequestContext& ctx);
// What the download answers when it fails after the session check: the failure page.
Response download_failure(const std::string& error_text);

// One zip of a kit's installers (?id=), or of any catalogued paths
// (?path=...&path=...), of exact length and resumable (kit_download_route.cpp).
Response api_download_kit(Catalogue& catalogue, RequestContext& ctx);
Response api_download_selection(Catalogue& catalogue, RequestContext& ctx);

// The kits for everyone logged in; administrators save, delete and reorder
// them (kit_routes.cpp). Each change answers every kit as it now stands.
Response api_kits(Catalogue& catalogue, RequestContext& ctx);
Response api_kit_save(Catalogue& catalogue, RequestContext& ctx);
Response api_kit_delete(Catalogue& catalogue, RequestContext& ctx);
Response api_kits_order(Catalogue& catalogue, RequestContext& ctx);

// Download counts (download_count_routes.cpp): of every downloaded file for
// everyone logged in, the last user only for administrators; and one file's
// downloads from the archive, newest first, a page at a time.
Response api_download_counts(Catalogue& catalogue, RequestContext& ctx);
Response api_download_history(Catalogue& catalogue, RequestContext& ctx);

// Data files in the data directory and removal of files (data_file_routes.cpp).
Response api_save_local(Catalogue& catalogue, RequestContext& ctx);
Response api_read_local(Catalogue& catalogue, RequestContext& ctx);
Response api_delete_file(Catalogue& catalogue, RequestContext& ctx);

// Export to and import from the user's machine (exchange_routes.cpp).
Response api_save_file(RequestContext& ctx);
// The export's failure: the envelope's text in ASCII, without JSON headers.
Response save_file_failure(const std::string& error_text);
Response api_open_file(RequestContext& ctx);
// The import's body: its one file part, in memory up to the JSON limit.
BodyPolicy open_file_body();

}  // namespace kitbay
