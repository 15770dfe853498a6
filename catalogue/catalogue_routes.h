#pragma once
// The routes that change the catalogue: the upload of an installer and the
// refresh of recorded sizes.
#include <string>

#include "server/http_types.h"

namespace kitbay {

Response api_refresh_sizes(RequestContext& ctx);
Response api_upload_installer(RequestContext& ctx);

// The upload's answer to any failure while the file is received, stored or
// recorded: the error's text after "上传失败：".
Response upload_failure(const std::string& error_text);

}  // namespace kitbay
