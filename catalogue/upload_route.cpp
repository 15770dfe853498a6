#include "catalogue/routes.h"

#include <filesystem>
#include <map>
#include <memory>
#include <optional>

#include "accounts/operation_recorder.h"
#include "catalogue/catalogue_document.h"
#include "catalogue/files/file_kind.h"
#include "catalogue/files/file_names.h"
#include "catalogue/installer/installer_details.h"
#include "server/files/temp_file.h"
#include "server/http/multipart_sink.h"
#include "server/http/responses.h"
#include "server/system/clock.h"
#include "server/system/rename_file.h"
#include "server/system/sha256.h"
#include "server/system/utf8_path.h"
#include "server/text/ascii_text.h"
#include "server/text/server_path.h"
#include "server/text/unicode_text.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

// A form text, trimmed; empty when the form has no such field.
std::string form_text(const std::map<std::string, std::string>& fields, const std::string& name) {
    auto found = fields.find(name);
    return found == fields.end() ? std::string{} : trim_unicode_space(found->second);
}

// The name the client gave, without its folders and made safe to create.
std::string cleaned_name(const MultipartFileSink& form) {
    return safe_file_name(plain_file_name(form.file_name()));
}

// The end of an upload: the entry named, when the administrator gave no name
// or version, by what the file says of itself (else by the client's file
// name), appended to the catalogue on a worker after the catalogue's writes
// before it, then its facts kept and the upload logged.
Response record_upload(Catalogue& catalogue, RequestContext& ctx, CatalogueEntry entry, const std::string& client_stem,
                       const std::string& sha256, const InstallerDetails& details,
                       const std::optional<FileStamp>& stamp) {
    if (entry.name.empty()) entry.name = details.entry_name().empty() ? client_stem : details.entry_name();
    if (entry.version.empty()) entry.version = details.product_version;
    const ordered_json recorded = entry_json(entry);
    auto written = catalogue.document_writes.start([paths = catalogue.paths, recorded] {
        ordered_json document = catalogue_exists(paths) ? read_catalogue(paths) : new_catalogue();
        append_entry(document, recorded);
        write_catalogue(paths, document);
        return std::string();
    });
    ctx.answer_after = written;
    return ServiceStep{[&catalogue, written, entry, recorded, sha256, details, stamp](RequestContext& later) -> Response {
        // Failed as the route fails: the upload's failure answer.
        written->rethrow_failure();
        catalogue.offered.forget();
        InstallerFact fact{stamp.value_or(FileStamp{}), sha256, details};
        if (stamp && !sha256.empty()) catalogue.facts.remember(catalogue.paths, entry.file_path, fact);
        catalogue.records.record(later, "upload",
                                 logged_name(entry.name) + " (" + megabytes_text(entry.file_size) + "MB)");

        ordered_json software;
        for (const char* member : {"id", "name", "filePath", "fileSize", "fileType"}) software[member] = recorded.at(member);
        ordered_json data;
        data["success"] = true;
        data["message"] = "上传成功";
        data["software"] = std::move(software);
        if (!sha256.empty()) {
            ordered_json facts = fact_members(fact);
            facts.erase("size");
            data["facts"] = std::move(facts);
        }
        return json_resp(data);
    }};
}

// The received file under the client's name in uploads/, or the first free
// name after it. Uploads finish on several workers at once: a name taken
// between the choice and the move is chosen again.
fs::path move_into_uploads(TempFile& received, const fs::path& folder, const std::string& client_name,
                           const RenameNoReplace& move, const std::atomic<bool>& stopping) {
    fs::create_directories(folder);
    for (int attempt = 1;; ++attempt) {
        const fs::path stored = folder / path_from_utf8(choose_stored_name(folder, client_name));
        try {
            received.move_to(stored, [&](const fs::path& from, const fs::path& to) {
                rename_when_free(move, from, to, stopping);
            });
            return stored;
        } catch (const FileInUse&) {
            throw;
        } catch (const fs::filesystem_error&) {
            std::error_code ec;
            if (attempt == 16 || !fs::exists(stored, ec)) throw;
        }
    }
}

}  // namespace

Response upload_failure(const std::string& error_text) { return failure_envelope("上传失败：" + error_text); }

// Failures past the extension check throw; the route's failure answer puts
// "上传失败：" before them. The file, once moved into uploads/, stays there.
Response api_upload_installer(Catalogue& catalogue, RequestContext& ctx) {
    auto* form = dynamic_cast<MultipartFileSink*>(ctx.body_sink);
    if (!form || !form->file()) return message_answer(false, "未收到文件");
    const std::string client_name = cleaned_name(*form);
    if (client_name.empty()) return message_answer(false, "未收到文件");
    const std::string extension = lower_case_ascii(file_extension(client_name));
    if (!is_installer_extension(extension)) return message_answer(false, "不支持的文件格式：" + extension);

    const std::string folder = join_path(get_data_dir(catalogue.paths), "uploads");
    CatalogueEntry entry;
    entry.id = "s" + std::to_string(unix_milliseconds());
    entry.added_date = today_text();
    const auto& fields = form->fields();
    entry.name = form_text(fields, "name");
    entry.version = form_text(fields, "version");
    entry.category_id = form_text(fields, "categoryId");
    entry.remark = form_text(fields, "remark");
    // The client's name, not the stored one: Setup_1.exe is still called Setup.
    const std::string client_stem = client_name.substr(0, client_name.size() - extension.size());
    // The digest taken while the file streamed in: no second pass over it.
    const std::string sha256 = form->file_digest() ? digest_hex(*form->file_digest()) : "";
    // The file is the worker's now: the sink goes when this handler returns.
    std::shared_ptr<TempFile> received = form->take_file();

    // On a worker: the move into uploads/, which may wait for a program that
    // holds the fresh file, and what the file says of itself (a program's
    // resources, a package's tables); the entry is written back on the
    // service thread.
    return DeferredResponse{[&catalogue, read = catalogue.read_details, move = catalogue.move_upload, folder,
                             client_name, received, entry = std::move(entry), client_stem,
                             sha256](const std::atomic<bool>& stopping) mutable -> Response {
        const fs::path stored = move_into_uploads(*received, path_from_utf8(folder), client_name, move, stopping);
        const std::string stored_name = path_to_utf8(stored.filename());
        entry.file_path = join_path(folder, stored_name);
        entry.file_size = fs::file_size(stored);
        entry.file_type = get_file_type(entry.file_path);
        const InstallerDetails details = read(path_to_utf8(stored));
        const std::optional<FileStamp> stamp = file_stamp(stored);
        return ServiceStep{[&catalogue, entry, client_stem, sha256, details, stamp](RequestContext& step_ctx) {
            return record_upload(catalogue, step_ctx, entry, client_stem, sha256, details, stamp);
        }};
    }};
}

}  // namespace kitbay
