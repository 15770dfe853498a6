// fuzz-sources: server/http/multipart_reader.cpp server/http/multipart_header.cpp server/text/ascii_text.cpp
// The body cut at the fuzzer's positions, and fed one byte at a time, must give
// the same events as fed whole, and the reader must never hold back more than
// a delimiter and a header block.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "server/http/multipart_reader.h"

namespace {

using kitbay::MultipartError;
using kitbay::MultipartLimits;
using kitbay::MultipartReader;
using kitbay::PartInfo;

constexpr std::string_view boundaries[] = {"a", "B", "kb-7Q", "----WebKitFormBoundary7MA4YWxkTrZu0gW"};
constexpr std::size_t header_limits[] = {16, 64, 1024, 16 * 1024};

void append_field(std::string& out, std::string_view field) {
    out += std::to_string(field.size());
    out += ':';
    out += field;
}

// Every event and the outcome, length-prefixed so that no data can pass for an event.
std::string record(std::string_view boundary, MultipartLimits limits, const std::vector<std::string_view>& pieces) {
    std::string out;
    std::string data;
    MultipartReader::Events events;
    events.part_begin = [&](const PartInfo& info) {
        out += "begin ";
        append_field(out, info.name);
        append_field(out, info.filename ? "+" + *info.filename : "-");
        append_field(out, info.content_type);
        data.clear();
    };
    events.part_data = [&](std::string_view piece) {
        if (piece.empty()) std::abort();
        data += piece;
    };
    events.part_end = [&] {
        out += " data ";
        append_field(out, data);
        out += " end\n";
    };
    const std::size_t bound = boundary.size() + 4 + limits.max_part_header + 2;
    try {
        MultipartReader reader(std::string(boundary), events, limits);
        for (std::string_view piece : pieces) {
            reader.feed(piece);
            if (reader.buffered_bytes() > bound) {
                std::fprintf(stderr, "%zu bytes buffered, bound %zu\n", reader.buffered_bytes(), bound);
                std::abort();
            }
        }
        reader.finish();
        out += reader.done() ? "done" : "not done";
    } catch (const MultipartError& error) {
        out += " data ";
        append_field(out, data);
        out += " error ";
        out += error.what();
    }
    return out;
}

void expect_same(const std::string& whole, const std::string& other, const char* how) {
    if (whole == other) return;
    std::fprintf(stderr, "fed whole:\n%s\nfed %s:\n%s\n", whole.c_str(), how, other.c_str());
    std::abort();
}

}  // namespace

// Input: a settings byte, a count of cuts, two bytes per cut, then the body.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size < 2) return 0;
    const std::uint8_t settings = bytes[0];
    const std::size_t cut_count = bytes[1] % 16;
    if (size < 2 + 2 * cut_count) return 0;
    const std::string_view body(reinterpret_cast<const char*>(bytes) + 2 + 2 * cut_count, size - 2 - 2 * cut_count);

    const std::string_view boundary = boundaries[settings & 3];
    MultipartLimits limits;
    limits.max_part_header = header_limits[(settings >> 2) & 3];
    limits.max_parts = ((settings >> 4) & 7) + 1;

    std::vector<std::size_t> cuts;
    for (std::size_t i = 0; i < cut_count; ++i)
        cuts.push_back((bytes[2 + 2 * i] << 8 | bytes[3 + 2 * i]) % (body.size() + 1));
    std::sort(cuts.begin(), cuts.end());
    std::vector<std::string_view> pieces;
    std::size_t from = 0;
    for (std::size_t cut : cuts) {
        pieces.push_back(body.substr(from, cut - from));  // equal cuts give empty pieces, which count too
        from = cut;
    }
    pieces.push_back(body.substr(from));

    std::vector<std::string_view> single_bytes;
    for (std::size_t i = 0; i < body.size(); ++i) single_bytes.push_back(body.substr(i, 1));

    const std::string whole = record(boundary, limits, {body});
    expect_same(whole, record(boundary, limits, pieces), "in cut pieces");
    expect_same(whole, record(boundary, limits, single_bytes), "one byte at a time");
    return 0;
}
