#pragma once
// The rules on the names and paths that the data-file routes take, as pure
// functions of the text and the path style, so the Windows rules hold (and
// are tested) on every platform. Nothing here touches the file system.
#include <string>
#include <string_view>

#include "server/text/server_path.h"

namespace kitbay {

// The refusals of a name or path.
inline constexpr std::string_view invalid_path_message = "文件路径无效";
inline constexpr std::string_view system_record_message = "不能访问系统数据文件";

// The server's own records in the data directory: no data-file route may
// read, replace or remove them (accounts and log have their own routes).
// They are users.json, operation_logs.json, kits.json, the copies of any of
// them set aside when it could not be read ("users.json.unreadable-<stamp>")
// and the kept first password, first_password.txt, in any letter case.
bool is_system_record_name(std::string_view file_name);

// Those of them whose names are fixed, as the server writes them.
inline constexpr std::string_view fixed_record_names[] = {"first_password.txt", "users.json", "operation_logs.json",
                                                          "kits.json"};

// Forms that must be refused before anything is asked of the file system: a
// NUL anywhere; on Windows also UNC and device-namespace paths (\\server,
// \\?\, \\.\, with either slash), drive-relative paths (C:x) and reserved
// device names (CON, NUL, COM1... with or without an extension) in any
// component. Opening them would reach the network or a device.
bool is_reaching_form(std::string_view path, PathStyle style);

// Forms that Windows would open as something else than they read: a colon
// past the drive (an alternate data stream), a component ending in a dot or a
// space (Windows drops them), the wildcard characters <>"|?* and control
// characters. Always false in the POSIX style.
bool is_disguised_form(std::string_view path, PathStyle style);

// Whether the path starts at a root or a drive rather than at a folder.
bool is_absolute_form(std::string_view path, PathStyle style);

// The path Windows opens for this text: the stream suffix and the trailing
// dots and spaces of each component dropped ("users.json::$DATA" and
// "users.json." open users.json). The text itself in the POSIX style.
std::string opened_form(std::string_view path, PathStyle style);

// Whether a relative data-file name leads to one of the system records:
// after the Windows decorations are dropped, its `.` and `..` resolved as
// text, it is a single component named like a record, in any letter case.
bool names_system_record(std::string_view name, PathStyle style);

// Whether a component of the name, as Windows opens it, starts like the
// server's temporary files, in any letter case: a data file of that name
// would be taken at the next start for what a killed process left.
bool names_server_temp_file(std::string_view name, PathStyle style);

// The refusal of a data-file name judged by its text alone, in this order:
// reaching forms (invalid), names of the system records, absolute and
// disguised forms and the server's temporary names (invalid); empty when the
// text may go on to the disk check.
std::string_view data_file_name_refusal(std::string_view name, PathStyle style);

}  // namespace kitbay
