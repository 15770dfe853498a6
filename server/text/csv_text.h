#pragma once
// CSV as spreadsheets open it: UTF-8 with a byte-order mark (without it Excel
// reads Chinese text in the local code page), every field quoted, rows ended
// by CRLF.
#include <initializer_list>
#include <string>
#include <string_view>

namespace kitbay {

// What a CSV file starts with: the UTF-8 byte-order mark.
inline constexpr std::string_view csv_start = "\xEF\xBB\xBF";

// One field: in double quotes, a quote doubled. A field that a spreadsheet
// would take for a formula (starting with =, +, -, @, a tab or a carriage
// return) gets a leading apostrophe, so that a user name such as
// "=HYPERLINK(...)" stays text when the file is opened.
std::string csv_field(std::string_view text);

// The fields joined by commas, then CRLF, appended to `out`.
void append_csv_row(std::string& out, std::initializer_list<std::string_view> fields);

}  // namespace kitbay
