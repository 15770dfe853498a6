#include "catalogue/upload_body.h"

#include "catalogue/received_upload.h"
#include "server/http/multipart_sink.h"
#include "server/http/responses.h"
#include "server/http/router.h"

namespace kitbay {
namespace {

// A file that will not be taken is refused on its part's header, before its
// gigabytes are sent; a name that cleans to nothing is the handler's to answer.
void refuse_unsupported_format(const std::string& client_name) {
    const std::string name = upload_file_name(client_name);
    if (name.empty()) return;
    if (auto refusal = unsupported_format(name)) throw RequestRefusal(message_answer(false, *refusal));
}

}  // namespace

SinkFactory upload_body_sink(const AppPaths& paths, const BackgroundRunner& hashing) {
    return form_or_dropped_body(multipart_file_sink(paths, "file", hashing, refuse_unsupported_format));
}

}  // namespace kitbay
