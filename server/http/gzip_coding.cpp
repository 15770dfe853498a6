/*
 * Decides from a request's headers whether gzip may be used, and compresses a whole answer in
 * memory. The two public functions share no state: a caller asks the first before sending what the
 * second returns. The header is cut at commas into codings and at semicolons into parameters,
 * without copying the list.
 */
#include "server/http/gzip_coding.h"

#include <zlib.h>

#include <optional>
#include <stdexcept>

#include "server/text/ascii_text.h"

namespace kitbay {
namespace {

std::string_view trimmed(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

// The q-value of one list element ("gzip;q=0.5"): 1 without one, 0 for "q=0", "q=0.0"...
bool has_nonzero_q(std::string_view parameters) {
    // The first q parameter decides and others are skipped: "level=1;q=0" gives false. One nonzero
    // digit is enough, so "q=0.001" gives true, while "q=" gives false.
    while (!parameters.empty()) {
        const std::size_t semicolon = parameters.find(';');
        std::string_view parameter = trimmed(parameters.substr(0, semicolon));
        parameters = semicolon == std::string_view::npos ? std::string_view() : parameters.substr(semicolon + 1);
        if (parameter.size() < 2 || (parameter[0] != 'q' && parameter[0] != 'Q') || parameter[1] != '=') continue;
        for (char c : parameter.substr(2))
            if (c >= '1' && c <= '9') return true;
        return false;
    }
    return true;
}

}  // namespace

bool accepts_gzip(const StringRequest& request) {
    // Kept apart so that a named gzip outranks "*" in whatever order they come: "gzip;q=0, *"
    // gives false. Both stay empty without the header, which also gives false.
    std::optional<bool> gzip;
    std::optional<bool> any;
    // The loop goes on after a match, since the header may be repeated; the last element naming
    // gzip wins.
    for (const auto& field : request.base()) {
        if (field.name() != http::field::accept_encoding) continue;
        std::string_view list = field.value();
        while (!list.empty()) {
            const std::size_t comma = list.find(',');
            const std::string_view element = list.substr(0, comma);
            list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
            const std::size_t semicolon = element.find(';');
            const std::string coding = lower_case_ascii(trimmed(element.substr(0, semicolon)));
            const bool admitted = semicolon == std::string_view::npos || has_nonzero_q(element.substr(semicolon + 1));
            if (coding == "gzip" || coding == "x-gzip") gzip = admitted;
            else if (coding == "*") any = admitted;
        }
    }
    if (gzip) return *gzip;
    return any.value_or(false);
}

std::string gzip_compress(std::string_view bytes) {
    z_stream stream{};
    // 15 window bits plus 16: a gzip header and trailer around the deflate data.
    if (deflateInit2(&stream, 6, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::runtime_error("cannot start gzip");
    // Room for the worst case, so a single deflate call with Z_FINISH can take all the input and
    // end the stream.
    std::string out(deflateBound(&stream, static_cast<uLong>(bytes.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    const int result = deflate(&stream, Z_FINISH);
    const uLong produced = stream.total_out;
    // Runs before the result is checked, so zlib's memory is released on failure too.
    deflateEnd(&stream);
    if (result != Z_STREAM_END) throw std::runtime_error("cannot gzip the answer");
    out.resize(produced);
    return out;
}

}  // namespace kitbay
