/*
 * Decides from the request's validators and range whether a file is answered whole, in part, or
 * without its content. decide_file_answer first weighs the preconditions, and only a request that
 * passes them gets as far as parse_byte_range. Entity tags are parsed as views into the header
 * text, so they must not outlive it.
 */
#include "server/http/conditional_request.h"

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "server/http/byte_range.h"
#include "server/http/http_date.h"
#include "server/text/ascii_text.h"

namespace kitbay {
namespace {

struct EntityTag {
    bool weak = false;
    std::string_view opaque;  // with its quotes
};

// Leaves out the double quote (0x22), so the scan in take_entity_tag stops at the closing one;
// bytes from 0x80 up are accepted.
bool is_etag_char(unsigned char c) { return c == 0x21 || (c >= 0x23 && c != 0x7F); }

// Consumes one tag from the front of the input: W/"a-1", "b" yields a weak tag with opaque "a-1"
// and leaves , "b" behind. After a failure the input may already have lost its W/ prefix, so
// callers give up instead of trying again.
bool take_entity_tag(std::string_view& in, EntityTag& tag) {
    tag.weak = in.substr(0, 2) == "W/";
    if (tag.weak) in.remove_prefix(2);
    if (in.empty() || in.front() != '"') return false;
    std::size_t end = 1;
    while (end < in.size() && is_etag_char(static_cast<unsigned char>(in[end]))) ++end;
    if (end == in.size() || in[end] != '"') return false;
    tag.opaque = in.substr(0, end + 1);
    in.remove_prefix(end + 1);
    return true;
}

void skip_ows(std::string_view& in) {
    while (!in.empty() && is_ows(in.front())) in.remove_prefix(1);
}

std::optional<EntityTag> single_entity_tag(std::string_view text) {
    text = trim_ows(text);
    EntityTag tag;
    // Text left over after the tag makes the value malformed, since exactly one tag is expected.
    if (!take_entity_tag(text, tag) || !text.empty()) return std::nullopt;
    return tag;
}

// The tags of a comma-separated list (empty elements ignored); nothing when
// any element is malformed, since a list we cannot read matches no tag.
std::vector<EntityTag> entity_tag_list(std::string_view in) {
    std::vector<EntityTag> tags;
    while (true) {
        while (!in.empty() && (is_ows(in.front()) || in.front() == ',')) in.remove_prefix(1);
        if (in.empty()) return tags;
        EntityTag tag;
        if (!take_entity_tag(in, tag)) return {};
        tags.push_back(tag);
        skip_ows(in);
        // Two tags without a comma between them spoil the whole list, including the tags already
        // read.
        if (!in.empty() && in.front() != ',') return {};
    }
}

bool none_match_matches(std::string_view header, const std::string& etag) {
    if (matches_any_representation(header)) return true;  // the file exists
    std::optional<EntityTag> ours = single_entity_tag(etag);
    if (!ours) return false;
    for (const EntityTag& tag : entity_tag_list(header))
        if (tag.opaque == ours->opaque) return true;  // weak comparison
    return false;
}

bool if_range_matches(std::string_view header, const std::string& etag, std::int64_t mtime_seconds) {
    std::string_view value = trim_ows(header);
    // A quote or W/ at the start marks an entity tag; anything else is read as a date, and an
    // unreadable date does not match.
    if (value.substr(0, 1) == "\"" || value.substr(0, 2) == "W/") {
        std::optional<EntityTag> theirs = single_entity_tag(value);
        std::optional<EntityTag> ours = single_entity_tag(etag);
        return theirs && ours && !theirs->weak && !ours->weak && theirs->opaque == ours->opaque;
    }
    std::optional<std::int64_t> date = parse_http_date(value);
    return date && *date == mtime_seconds;
}

FileDecision decision(FileDecision::Kind kind) { return {kind, 0, 0}; }

}  // namespace

bool matches_any_representation(std::string_view if_none_match) { return trim_ows(if_none_match) == "*"; }

std::string make_etag(std::uint64_t size, std::int64_t mtime_ns) {
    char text[48];
    // Size 4096 and time 1000000000 ns give "1000-3b9aca00". Two 16-digit numbers, the dash, the
    // quotes and the terminator take 36 bytes, so the buffer suffices. The cast prints a time
    // before 1970 as its unsigned 64-bit pattern.
    std::snprintf(text, sizeof text, "\"%" PRIx64 "-%" PRIx64 "\"", size, static_cast<std::uint64_t>(mtime_ns));
    return text;
}

FileDecision decide_file_answer(const FileRequestHeaders& headers, std::uint64_t size, const std::string& etag,
                                std::int64_t mtime_seconds) {
    using Kind = FileDecision::Kind;
    // The presence of If-None-Match alone switches If-Modified-Since off, even when no tag
    // matches.
    if (headers.if_none_match) {
        if (none_match_matches(*headers.if_none_match, etag))
            return decision(headers.get_or_head ? Kind::not_modified : Kind::precondition_failed);
    } else if (headers.if_modified_since && headers.get_or_head) {
        std::optional<std::int64_t> since = parse_http_date(*headers.if_modified_since);
        // An equal time counts as not modified; a date that cannot be parsed is ignored.
        if (since && mtime_seconds <= *since) return decision(Kind::not_modified);
    }
    if (!headers.get_or_head || !headers.range) return decision(Kind::whole);
    // A failed If-Range drops the range instead of failing the request, so a client holding part
    // of an older file gets the new one whole.
    if (headers.if_range && !if_range_matches(*headers.if_range, etag, mtime_seconds)) return decision(Kind::whole);
    ByteRange range = parse_byte_range(*headers.range, size);
    switch (range.kind) {
    case ByteRange::Kind::partial: return {Kind::partial, range.offset, range.length};
    case ByteRange::Kind::unsatisfiable: return decision(Kind::unsatisfiable);
    case ByteRange::Kind::whole: break;
    }
    return decision(Kind::whole);
}

}  // namespace kitbay
