#pragma once
// The folder scan and the server-side folder browser. None of them writes
// anything: they only read the server's file system.
#include "server/http_types.h"

namespace kitbay {

// Every installer below folder_path; the walk runs off the service thread.
Response api_scan_folder(RequestContext& ctx);
// The drive list, or one folder's entries.
Response api_select_folder(RequestContext& ctx);
// As api_select_folder, listing only folders and installer files.
Response api_select_installer_file(RequestContext& ctx);
// Answers exactly as api_select_folder; the data directory never changes.
Response api_change_data_dir(RequestContext& ctx);

}  // namespace kitbay
