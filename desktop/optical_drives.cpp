/*
 * Finds optical drives by asking for the type of each letter's root, describes them as JSON
 * records, and stages files for a burn. Queries that throw fall back per drive, to a default name,
 * to no media or to a skipped letter, so one bad drive doesn't spoil the list. For a burn, the
 * files are copied into a staging folder first and the drive is opened only when that succeeded.
 */
#include "desktop/optical_drives.h"

#include <exception>
#include <stdexcept>
#include <string>

#include "desktop/desktop_path.h"

namespace kitbay {

std::string drive_root(char letter) { return std::string(1, letter) + ":\\"; }

std::string get_drive_name(DesktopCalls& calls, char letter) {
    try {
        // An empty label counts as none, and a query that throws ends at the same fallback: for
        // 'E' the name is "E盘".
        if (auto label = calls.volume_label(drive_root(letter)); label && !label->empty()) return *label;
    } catch (const std::exception&) {
    }
    return std::string(1, letter) + "盘";
}

MediaState check_media(DesktopCalls& calls, char letter) {
    try {
        // A volume with a total size of 0 is reported as having no media. A missing answer or an
        // exception gives the default state, with both sizes 0.
        if (auto space = calls.disk_space(drive_root(letter)))
            return {space->total > 0, space->free_to_caller, space->total};
    } catch (const std::exception&) {
    }
    return {};
}

std::vector<char> optical_drive_letters(DesktopCalls& calls) {
    std::vector<char> letters;
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        try {
            if (calls.drive_type(drive_root(letter)) == drive_cdrom) letters.push_back(letter);
        } catch (const std::exception&) {
        }
    }
    return letters;
}

ordered_json optical_drive_records(DesktopCalls& calls) {
    ordered_json drives = ordered_json::array();
    for (char letter = 'A'; letter <= 'Z'; ++letter) {
        try {
            if (calls.drive_type(drive_root(letter)) != drive_cdrom) continue;
            // Keys keep the order in which they are assigned here, so moving a line changes the
            // JSON output. The record joins the list only when complete; an exception halfway
            // leaves no partial entry.
            ordered_json record;
            record["letter"] = std::string(1, letter);
            record["path"] = drive_root(letter);
            record["name"] = get_drive_name(calls, letter);
            const MediaState media = check_media(calls, letter);
            record["has_media"] = media.has_media;
            record["free_space"] = media.free_space;
            record["total_space"] = media.total_space;
            record["volume_label"] = "";
            record["type"] = "DVD/CD 驱动器";
            drives.push_back(std::move(record));
        } catch (const std::exception&) {
            // That letter is left out; the others are still listed.
        }
    }
    return drives;
}

char chosen_drive(const std::vector<char>& letters, std::int64_t drive_idx) {
    // Signed, so that comparing with a negative drive_idx works as expected.
    const auto count = static_cast<std::int64_t>(letters.size());
    // An empty list gives 0 for any index, even a negative one that would otherwise throw. With
    // three drives, 3 gives 0, -1 becomes position 2, and -4 becomes -1 and throws.
    if (count == 0 || drive_idx >= count) return 0;
    const std::int64_t position = drive_idx < 0 ? count + drive_idx : drive_idx;
    if (position < 0) throw std::out_of_range("光驱序号超出范围：" + std::to_string(drive_idx));
    return letters[static_cast<std::size_t>(position)];
}

std::string staging_folder(DesktopCalls& calls) {
    const std::string name = "burn_files_" + std::to_string(calls.unix_seconds());
    const auto temp = calls.environment("TEMP");
    return temp ? join_desktop_path(*temp, name, calls.path_style()) : name;
}

bool stage_burn_files(DesktopCalls& calls, const std::vector<std::string>& file_paths) {
    try {
        const PathStyle style = calls.path_style();
        // Asked for once and kept: the name contains the current second, so a later call could
        // return a different folder.
        const std::string folder = staging_folder(calls);
        if (!calls.path_exists(folder)) calls.create_folders(folder);
        for (const std::string& path : file_paths) {
            // A missing file is skipped without failing the staging, so the result can be true
            // with nothing copied.
            if (!calls.path_exists(path)) continue;
            calls.copy_file(path, join_desktop_path(folder, base_name(path, style), style));
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool open_drive_for_burn(DesktopCalls& calls, char drive_letter) {
    try {
        return calls.shell_execute(std::nullopt, drive_root(drive_letter), std::nullopt) > 32;
    } catch (const std::exception&) {
        return false;
    }
}

bool trigger_burn_wizard(DesktopCalls& calls, char drive_letter, const std::vector<std::string>& file_paths,
                         const std::string& /*label*/) {
    return stage_burn_files(calls, file_paths) && open_drive_for_burn(calls, drive_letter);
}

}  // namespace kitbay
