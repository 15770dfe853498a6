#pragma once
// The routes of the catalogue's files: downloads and the data-file exchange.
#include <string>

#include "server/body_policy.h"
#include "server/http_types.h"

namespace kitbay {

// Installer download (download_route.cpp); its refusals are HTML pages.
Response api_download(RequestContext& ctx);
// What the download answers when it fails after the session check: the failure page.
Response download_failure(const std::string& error_text);

// Data files in the data directory and removal of files (data_file_routes.cpp).
Response api_save_local(RequestContext& ctx);
Response api_read_local(RequestContext& ctx);
Response api_delete_file(RequestContext& ctx);

// Export to and import from the user's machine (exchange_routes.cpp).
Response api_save_file(RequestContext& ctx);
// The export's failure: the envelope's text in ASCII, without JSON headers.
Response save_file_failure(const std::string& error_text);
Response api_open_file(RequestContext& ctx);
// The import's body: its one file part, in memory up to the JSON limit.
BodyPolicy open_file_body();

}  // namespace kitbay
