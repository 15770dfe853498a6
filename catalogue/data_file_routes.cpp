// Data files in the data directory, kept for the page, and removal of files
// on the server.
#include <filesystem>
#include <memory>
#include <system_error>

#include "catalogue/catalogue_document.h"
#include "catalogue/data_files/data_file_location.h"
#include "catalogue/data_files/text_file.h"
#include "catalogue/fact_computation.h"
#include "catalogue/files/file_identity.h"
#include "catalogue/files/path_probe.h"
#include "catalogue/routes.h"
#include "server/files/file_bytes.h"
#include "server/http/body_fields.h"
#include "server/http/json_body.h"
#include "server/http/responses.h"
#include "server/system/platform.h"
#include "server/system/system_path.h"
#include "server/system/utf8_path.h"
#include "server/text/server_path.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

[[noreturn]] void throw_is_folder(const fs::path& path) {
    throw fs::filesystem_error("not a file", path, std::make_error_code(std::errc::is_a_directory));
}

// The data file a request names, or the answer that refuses it.
struct NamedDataFile {
    std::optional<Response> refusal;
    fs::path path;
    // As the page is told: the data directory and the name as it was sent.
    std::string shown_path;
};

NamedDataFile named_data_file(const Catalogue& catalogue, const ordered_json& body) {
    if (field_is_empty(body, "filename")) return {message_answer(false, "文件名不能为空"), {}, {}};
    const std::string filename = text_field(body, "filename");
    const std::string data_dir = get_data_dir(catalogue.paths);
    DataFileTarget target = locate_data_file(data_dir, filename);
    if (!target.refusal.empty()) return {message_answer(false, target.refusal), {}, {}};
    return {std::nullopt, std::move(target.path), join_path(data_dir, filename)};
}

}  // namespace

Response api_save_local(Catalogue& catalogue, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    NamedDataFile file = named_data_file(catalogue, body);
    if (file.refusal) return std::move(*file.refusal);
    // Up to the document limit: written on a worker, in the catalogue's turn
    // of writes. Subfolders are never made: a name in a missing one fails.
    auto is_catalogue = std::make_shared<bool>(false);
    auto written = catalogue.document_writes.start(
        [path = file.path, text = text_for_disk(text_field(body, "content")), is_catalogue,
         catalogue_path = path_from_utf8(get_data_dir(catalogue.paths)) / path_from_utf8(catalogue_file)] {
            platform::write_file_atomically(path, text);
            *is_catalogue = same_file(path, catalogue_path);
            return std::string();
        });
    ctx.answer_after = written;
    return ServiceStep{[&catalogue, written, is_catalogue, shown = file.shown_path](RequestContext&) -> Response {
        written->rethrow_failure();
        // The page saves the catalogue whole: entries it gained get their digests.
        if (*is_catalogue) {
            catalogue.offered->forget();
            compute_missing_facts(catalogue);
        }
        ordered_json data;
        data["success"] = true;
        data["path"] = shown;
        return json_resp(data);
    }};
}

Response api_read_local(Catalogue& catalogue, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    NamedDataFile file = named_data_file(catalogue, body);
    if (file.refusal) return std::move(*file.refusal);
    // Asked as the catalogue's paths are: on Windows past 260 characters too.
    const PathFacts facts = probe_path(path_to_utf8(file.path));
    if (!facts.exists) return message_answer(false, "文件不存在");
    if (facts.folder) throw_is_folder(file.path);
    ordered_json data;
    data["success"] = true;
    data["content"] = text_from_disk(read_file_bytes(file.path));
    data["path"] = file.shown_path;
    return json_resp(data);
}

Response api_delete_file(Catalogue& catalogue, RequestContext& ctx) {
    const ordered_json& body = read_json_body(ctx);
    const std::string filepath = text_field(body, "filepath");
    if (filepath.empty()) return message_answer(false, "文件不存在");
    const std::string refusal = server_path_refusal(get_data_dir(catalogue.paths), filepath);
    if (!refusal.empty()) return message_answer(false, refusal);

    const fs::path path = path_from_utf8(filepath);
    std::error_code ec;
    const fs::file_status status = fs::symlink_status(system_path(path), ec);
    if (!fs::exists(status)) return message_answer(false, "文件不存在");
    // Removed as a file only: a folder stays, whatever it holds.
    if (fs::is_directory(status)) throw_is_folder(path);
    fs::remove(system_path(path));
    return message_answer(true, "文件已删除");
}

}  // namespace kitbay
