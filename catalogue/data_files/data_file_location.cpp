#include "catalogue/data_files/data_file_location.h"

#include <optional>

#include "accounts/log_archive.h"
#include "catalogue/data_files/data_file_path.h"
#include "catalogue/data_files/system_records.h"
#include "catalogue/files/file_identity.h"
#include "catalogue/files/real_path.h"
#include "server/system/utf8_path.h"
#include "server/text/ascii_text.h"
#include "server/text/temp_name.h"

namespace kitbay {
namespace {

namespace fs = std::filesystem;

// The archive folder, or one of its files or folders at any depth: an
// existing folder on the way is compared by identity, a missing one by its
// name in the data directory.
bool lies_in_archive(const fs::path& real_data_dir, const fs::path& target) {
    const std::optional<FileIdentity> archive = identity_of(archive_folder(real_data_dir));
    for (fs::path at = target;; at = at.parent_path()) {
        const std::optional<FileIdentity> identity = identity_of(at);
        if (identity ? archive && *identity == *archive
                     : lower_case_ascii(path_to_utf8(at.filename())) == archive_folder_name &&
                           same_file(at.parent_path(), real_data_dir))
            return true;
        if (!at.has_relative_path()) return false;
    }
}

// By place and by identity, so a hard link, a short name or another letter
// case of a record is caught too.
bool is_system_record(const fs::path& real_data_dir, const fs::path& target) {
    if (is_system_record_name(path_to_utf8(target.filename())) && same_file(target.parent_path(), real_data_dir))
        return true;
    if (lies_in_archive(real_data_dir, target)) return true;
    const std::optional<FileIdentity> identity = identity_of(target);
    return identity && is_system_record_file(*identity, real_data_dir);
}

bool lies_inside(const fs::path& folder, const fs::path& target) {
    const fs::path relative = target.lexically_relative(folder);
    return !relative.empty() && *relative.begin() != ".." && relative != ".";
}

DataFileTarget refused(std::string_view message) { return {std::string(message), {}}; }

}  // namespace

DataFileTarget locate_data_file(const std::string& data_dir, const std::string& name) {
    if (std::string_view refusal = data_file_name_refusal(name, native_path_style()); !refusal.empty())
        return refused(refusal);

    const fs::path real_data_dir = real_path(path_from_utf8(data_dir));
    const fs::path target = real_path(path_from_utf8(data_dir) / path_from_utf8(name));
    if (!lies_inside(real_data_dir, target)) return refused(invalid_path_message);
    if (is_system_record(real_data_dir, target)) return refused(system_record_message);
    // The name as the disk has it, reached through a link or a short name.
    if (has_temp_name_prefix(path_to_utf8(target.filename()))) return refused(invalid_path_message);
    // A link left dangling would be followed out of the folder by the write.
    if (is_link(target)) return refused(invalid_path_message);
    return {"", target};
}

std::string server_path_refusal(const std::string& data_dir, const std::string& path) {
    const PathStyle style = native_path_style();
    if (is_reaching_form(path, style)) return std::string(invalid_path_message);
    const fs::path real_data_dir = real_path(path_from_utf8(data_dir));
    if (is_system_record(real_data_dir, real_path(path_from_utf8(opened_form(path, style)))))
        return std::string(system_record_message);
    if (is_disguised_form(path, style)) return std::string(invalid_path_message);
    return "";
}

std::string record_path_refusal(const std::string& data_dir, const std::string& path) {
    // The system opens a path up to its first NUL.
    const std::string opened = opened_form(path.substr(0, path.find('\0')), native_path_style());
    if (opened.empty()) return "";
    const fs::path target = real_path(path_from_utf8(opened));
    if (is_system_record(real_path(path_from_utf8(data_dir)), target)) return std::string(system_record_message);
    // A link to nothing: where a copy through it would land cannot be told.
    if (is_link(target) && !identity_of(target)) return std::string(system_record_message);
    return "";
}

}  // namespace kitbay
