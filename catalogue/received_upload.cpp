#include "catalogue/received_upload.h"

#include "accounts/operation_recorder.h"
#include "catalogue/catalogue_document.h"
#include "catalogue/fact_computation.h"
#include "catalogue/files/file_kind.h"
#include "catalogue/files/file_names.h"
#include "catalogue/installer/installer_details.h"
#include "server/http/responses.h"
#include "server/system/clock.h"
#include "server/system/rename_file.h"
#include "server/system/system_path.h"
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

// The end of an upload: the entry named, when the administrator gave no name
// or version, by what the file says of itself (else by the client's file
// name), appended to the catalogue on a worker after the catalogue's writes
// before it, then its facts kept and the upload logged.
Response record_upload(Catalogue& catalogue, RequestContext& ctx, CatalogueEntry entry, const std::string& client_stem,
                       const std::string& sha256, std::optional<std::uint32_t> crc32,
                       const InstallerDetails& details, const std::optional<FileStamp>& stamp) {
    if (entry.name.empty()) entry.name = details.entry_name().empty() ? client_stem : details.entry_name();
    if (entry.version.empty()) entry.version = details.product_version;
    const ordered_json recorded = entry_json(entry);
    auto written = catalogue.document_writes.start([paths = catalogue.paths, recorded] {
        if (catalogue_exists(paths)) {
            write_catalogue_text(paths, relaid_catalogue(paths, {}, {recorded}));
        } else {
            ordered_json document = new_catalogue();
            append_entry(document, recorded);
            write_catalogue(paths, document);
        }
        return std::string();
    });
    ctx.answer_after = written;
    return ServiceStep{[&catalogue, written, entry, recorded, sha256, crc32, details,
                        stamp](RequestContext& later) -> Response {
        // Failed as the route fails: the upload's failure answer.
        written->rethrow_failure();
        catalogue.offered->forget();
        InstallerFact fact{stamp.value_or(FileStamp{}), sha256, details, crc32};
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
fs::path move_into_uploads(const ReceivedUpload& upload, const fs::path& folder, const std::atomic<bool>& stopping) {
    fs::create_directories(system_path(folder));
    for (int attempt = 1;; ++attempt) {
        const fs::path stored = folder / path_from_utf8(choose_stored_name(folder, upload.file_name));
        try {
            upload.move_to(stored, stopping);
            return stored;
        } catch (const FileInUse&) {
            throw;
        } catch (const fs::filesystem_error&) {
            std::error_code ec;
            if (attempt == 16 || !fs::exists(system_path(stored), ec)) throw;
        }
    }
}

}  // namespace

std::string upload_file_name(const std::string& client_name) { return safe_file_name(plain_file_name(client_name)); }

std::optional<std::string> unsupported_format(const std::string& file_name) {
    const std::string extension = lower_case_ascii(file_extension(file_name));
    if (is_installer_extension(extension)) return std::nullopt;
    return "不支持的文件格式：" + extension;
}

Response store_upload(Catalogue& catalogue, ReceivedUpload upload) {
    const std::string& client_name = upload.file_name;
    const std::string extension = file_extension(client_name);
    const std::string folder = join_path(get_data_dir(catalogue.paths), "uploads");

    CatalogueEntry entry;
    entry.id = "s" + std::to_string(unix_milliseconds());
    entry.added_date = today_text();
    entry.name = form_text(upload.fields, "name");
    entry.version = form_text(upload.fields, "version");
    entry.category_id = form_text(upload.fields, "categoryId");
    entry.remark = form_text(upload.fields, "remark");
    // The client's name, not the stored one: Setup_1.exe is still called Setup.
    const std::string client_stem = client_name.substr(0, client_name.size() - extension.size());

    // On a worker: the move into uploads/, which may wait for a program that
    // holds the fresh file, and what the file says of itself (a program's
    // resources, a package's tables); the entry is written back on the
    // service thread.
    return DeferredResponse{[&catalogue, read = catalogue.read_details, folder, upload = std::move(upload),
                             entry = std::move(entry),
                             client_stem](const std::atomic<bool>& stopping) mutable -> Response {
        const fs::path stored = move_into_uploads(upload, path_from_utf8(folder), stopping);
        entry.file_path = join_path(folder, path_to_utf8(stored.filename()));
        entry.file_size = fs::file_size(system_path(stored));
        entry.file_type = get_file_type(entry.file_path);
        std::string sha256 = upload.digest ? digest_hex(*upload.digest) : "";
        std::optional<std::uint32_t> crc = upload.crc32;
        if (!upload.digest || !crc) {
            // Bytes that came in before a restart: read once, for both.
            if (const std::optional<FileDigests> read_again = file_digests(path_to_utf8(stored), stopping)) {
                sha256 = read_again->sha256;
                crc = read_again->crc32;
            }
        }
        const InstallerDetails details = read(path_to_utf8(stored));
        const std::optional<FileStamp> stamp = file_stamp(stored);
        return ServiceStep{[&catalogue, entry, client_stem, sha256, crc, details, stamp](RequestContext& step_ctx) {
            return record_upload(catalogue, step_ctx, entry, client_stem, sha256, crc, details, stamp);
        }};
    }};
}

}  // namespace kitbay
