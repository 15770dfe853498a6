#pragma once
// The routes of the server core: the page, the data path, the pre-flight and the shutdown.
#include "server/core_state.h"
#include "server/http/http_types.h"

namespace kitbay {

// The page file compressed, or null when it cannot be read.
std::shared_ptr<const GzipPage> make_gzip_page(const AppPaths& paths);

// The page: gzip-compressed to a browser that accepts it, else the file itself.
Response index(CoreState& core, RequestContext& ctx);
Response api_get_data_path(CoreState& core, RequestContext& ctx);
Response api_options(RequestContext& ctx);
Response api_shutdown(CoreState& core, RequestContext& ctx);

}  // namespace kitbay
