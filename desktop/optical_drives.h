#pragma once
// The server's optical drives, and files handed over to the disc burning
// that Windows itself offers: staged in a fresh folder under TEMP, then the
// drive opened in Explorer.
#include <cstdint>
#include <string>
#include <vector>

#include "desktop/desktop_calls.h"
#include "server/json/json_text.h"

namespace kitbay {

// "E:\" for 'E'.
std::string drive_root(char letter);

// The volume label, or the letter followed by "盘" when there is none.
std::string get_drive_name(DesktopCalls& calls, char letter);

struct MediaState {
    bool has_media = false;
    std::uint64_t free_space = 0;
    std::uint64_t total_space = 0;
};
MediaState check_media(DesktopCalls& calls, char letter);

// The letters A to Z, in order, whose drive type is CD-ROM; a letter whose
// query fails is left out.
std::vector<char> optical_drive_letters(DesktopCalls& calls);

// One record per optical drive: letter, path, name, has_media, free_space,
// total_space, volume_label, type.
ordered_json optical_drive_records(DesktopCalls& calls);

// The drive at drive_idx, negative values counting from the end (-1 the
// last): 0 when there is no drive or drive_idx is not below their number;
// throws std::out_of_range below minus their number.
char chosen_drive(const std::vector<char>& letters, std::int64_t drive_idx);

// The staging folder: "burn_files_" and the Unix seconds, under TEMP (or in
// the current folder when TEMP is not set).
std::string staging_folder(DesktopCalls& calls);

// The existing paths copied under their base names into a fresh staging
// folder; false on any failure, copies made before it staying.
bool stage_burn_files(DesktopCalls& calls, const std::vector<std::string>& file_paths);

// The drive's root opened with the shell's default action; false when it refused.
bool open_drive_for_burn(DesktopCalls& calls, char drive_letter);

// Stages the existing paths under their base names, then opens the drive
// with the shell. False on any failure; copies made before it stay, and after
// a failed staging the drive is not opened. `label` is kept for the burn.
bool trigger_burn_wizard(DesktopCalls& calls, char drive_letter, const std::vector<std::string>& file_paths,
                         const std::string& label);

}  // namespace kitbay
