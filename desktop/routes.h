#pragma once
// The routes of the server-local desktop actions.
#include "server/http_types.h"

namespace kitbay {

Response api_install_file(RequestContext& ctx);
Response api_transfer_file(RequestContext& ctx);
Response api_open_in_explorer(RequestContext& ctx);
Response api_copy_file(RequestContext& ctx);
Response api_forward_to_app(RequestContext& ctx);
Response api_launch_app(RequestContext& ctx);
Response api_detect_optical_drives(RequestContext& ctx);
Response api_burn_files(RequestContext& ctx);

}  // namespace kitbay
