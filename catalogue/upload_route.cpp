#include "catalogue/routes.h"

#include <memory>

#include "catalogue/received_upload.h"
#include "server/files/temp_file.h"
#include "server/http/multipart_sink.h"
#include "server/http/responses.h"
#include "server/system/rename_file.h"

namespace kitbay {

Response upload_failure(const std::string& error_text) { return failure_envelope("上传失败：" + error_text); }

// Failures past the extension check throw; the route's failure answer puts
// "上传失败：" before them. The file, once moved into uploads/, stays there.
Response api_upload_installer(Catalogue& catalogue, RequestContext& ctx) {
    auto* form = dynamic_cast<MultipartFileSink*>(ctx.body_sink);
    if (!form || !form->file()) return message_answer(false, "未收到文件");
    const std::string client_name = upload_file_name(form->file_name());
    if (client_name.empty()) return message_answer(false, "未收到文件");
    if (auto refusal = unsupported_format(client_name)) return message_answer(false, *refusal);

    // The file is the worker's now: the sink goes when this handler returns.
    std::shared_ptr<TempFile> received = form->take_file();
    auto move_to = [received, move = catalogue.move_upload](const std::filesystem::path& stored,
                                                             const std::atomic<bool>& stopping) {
        received->move_to(stored, [&](const std::filesystem::path& from, const std::filesystem::path& to) {
            rename_when_free(move, from, to, stopping);
        });
    };
    // The digests taken while the file streamed in: no second pass over it.
    return store_upload(catalogue, {client_name, form->fields(), move_to, form->file_digest(), form->file_crc32()});
}

}  // namespace kitbay
