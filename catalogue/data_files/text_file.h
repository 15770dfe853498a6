#pragma once
// Text as the data files keep it on disk and as the page gets it back: UTF-8,
// line breaks stored as CR LF, handed out as LF.
#include <string>
#include <string_view>

namespace kitbay {

// Every LF becomes CR LF; nothing else changes (a CR LF sent becomes CR CR LF).
std::string text_for_disk(std::string_view text);

// The file's text for the page: every CR LF and every lone CR becomes LF; a
// byte-order mark stays (the page sees U+FEFF). Throws when it is not UTF-8.
std::string text_from_disk(std::string_view bytes);

// A file the user imports: a leading byte-order mark dropped, line breaks as
// they are. Throws when it is not UTF-8.
std::string imported_text(std::string_view bytes);

}  // namespace kitbay
