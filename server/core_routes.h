#pragma once
// The routes of the server core: the page, the data path, the pre-flight and the shutdown.
#include "server/http_types.h"

namespace kitbay {

Response index(RequestContext& ctx);
Response api_get_data_path(RequestContext& ctx);
Response api_options(RequestContext& ctx);
Response api_shutdown(RequestContext& ctx);

// Routes whose handlers are not built yet answer 501.
Response not_built(RequestContext& ctx);

}  // namespace kitbay
