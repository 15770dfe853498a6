#include "accounts/archive_lines.h"

#include "server/json/json_text.h"
#include "server/text/unicode_text.h"

namespace kitbay {
namespace {

// One JSON string at `at` (its opening quote), unescaped into `out`; false
// for anything the quick reading leaves to the JSON parser (\u escapes,
// control characters, bytes that are not UTF-8, a missing end).
bool read_plain_string(std::string_view line, std::size_t& at, std::string& out) {
    if (at >= line.size() || line[at] != '"') return false;
    ++at;
    out.clear();
    while (at < line.size()) {
        const char c = line[at];
        if (c == '"') {
            ++at;
            return true;
        }
        if (static_cast<unsigned char>(c) < 0x20) return false;
        if (static_cast<unsigned char>(c) >= 0x80) {
            const std::size_t size = utf8_character_size(line, at);
            if (size == 0) return false;
            out.append(line.substr(at, size));
            at += size;
            continue;
        }
        ++at;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (at >= line.size()) return false;
        switch (line[at++]) {
            case '"': out += '"'; break;
            case '\\': out += '\\'; break;
            case '/': out += '/'; break;
            case 'b': out += '\b'; break;
            case 'f': out += '\f'; break;
            case 'n': out += '\n'; break;
            case 'r': out += '\r'; break;
            case 't': out += '\t'; break;
            default: return false;
        }
    }
    return false;
}

// The members a line must have, in the order the bits of `seen` count them.
constexpr const char* required_members[] = {"time", "username", "ip", "action", "detail"};
constexpr unsigned all_required = (1u << 5) - 1;

// Where a member's text goes, and its bit among the required ones (0 for path).
std::string* member_target(ArchivedEntry& entry, std::string_view name, unsigned& bit) {
    std::string* const targets[] = {&entry.time, &entry.username, &entry.ip, &entry.action, &entry.detail};
    for (unsigned i = 0; i < 5; ++i) {
        if (name == required_members[i]) {
            bit = 1u << i;
            return targets[i];
        }
    }
    bit = 0;
    return name == "path" ? &entry.path : nullptr;
}

// The lines the archive writes itself: an object of text members and no
// white space. A year of them is read for every page asked for, so they are
// read into one entry whose texts keep their room from line to line, without
// building a JSON value; false when the line is of another form.
bool read_plain_line(std::string_view line, ArchivedEntry& entry, std::string& name) {
    unsigned seen = 0;
    std::size_t at = 1;
    entry.path.clear();
    if (line.size() < 2 || line.front() != '{' || line.back() != '}') return false;
    std::string ignored;
    while (true) {
        if (!read_plain_string(line, at, name) || at >= line.size() || line[at++] != ':') return false;
        unsigned bit = 0;
        std::string* target = member_target(entry, name, bit);
        if (!read_plain_string(line, at, target ? *target : ignored) || at >= line.size()) return false;
        seen |= bit;
        const char next = line[at++];
        if (next == '}') break;
        if (next != ',') return false;
    }
    return at == line.size() && seen == all_required;
}

const std::string* text_member(const ordered_json& object, const char* name) {
    auto found = object.find(name);
    if (found == object.end() || !found->is_string()) return nullptr;
    return &found->get_ref<const std::string&>();
}

// Any other form of a line, through the JSON parser.
std::optional<ArchivedEntry> parse_json_line(std::string_view line) {
    ordered_json value;
    try {
        value = parse_json_text(line);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!value.is_object()) return std::nullopt;
    ArchivedEntry entry;
    for (const char* name : required_members) {
        const std::string* text = text_member(value, name);
        if (!text) return std::nullopt;
        unsigned bit = 0;
        *member_target(entry, name, bit) = *text;
    }
    if (const std::string* path = text_member(value, "path")) entry.path = *path;
    return entry;
}

}  // namespace

bool read_archive_line(std::string_view line, ArchivedEntry& entry, std::string& scratch) {
    if (read_plain_line(line, entry, scratch)) return true;
    std::optional<ArchivedEntry> parsed = parse_json_line(line);
    if (!parsed) return false;
    entry = std::move(*parsed);
    return true;
}



std::optional<ArchivedEntry> parse_archive_line(std::string_view line) {
    ArchivedEntry entry;
    std::string scratch;
    if (!read_archive_line(line, entry, scratch)) return std::nullopt;
    return entry;
}

}  // namespace kitbay
