#pragma once
// The routes of the server core: the page, the data path, the pre-flight and the shutdown.
#include "server/http_types.h"

namespace kitbay {

Response index(RequestContext& ctx);
Response api_get_data_path(RequestContext& ctx);
Response api_options(RequestContext& ctx);
Response api_shutdown(RequestContext& ctx);

}  // namespace kitbay
