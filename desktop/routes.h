/*
 * Declares the handlers of the desktop actions, which share one shape: each works through the
 * Desktop it is handed, reads what it needs from the request's context and returns the finished
 * Response by value.
 */
#pragma once
// The routes of the server-local desktop actions.
#include "desktop/desktop.h"
#include "server/http/http_types.h"

namespace kitbay {

Response api_install_file(Desktop& desktop, RequestContext& ctx);
Response api_transfer_file(Desktop& desktop, RequestContext& ctx);
Response api_open_in_explorer(Desktop& desktop, RequestContext& ctx);
Response api_copy_file(Desktop& desktop, RequestContext& ctx);
Response api_forward_to_app(Desktop& desktop, RequestContext& ctx);
Response api_launch_app(Desktop& desktop, RequestContext& ctx);
Response api_detect_optical_drives(Desktop& desktop, RequestContext& ctx);
Response api_burn_files(Desktop& desktop, RequestContext& ctx);

}  // namespace kitbay
