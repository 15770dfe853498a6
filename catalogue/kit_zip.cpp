/*
 * Lays installers out as one zip behind a manifest and answers a request for it, whole or in a
 * range. make_kit_zip works from facts taken beforehand: it picks the names, writes the manifest,
 * and derives the layout and the ETag without opening an installer. kit_zip_answer then decides
 * what the request gets and, when there is a body, hands a KitStream to the answer. The stream
 * walks the layout piece by piece, taking headers and manifest from memory and installer bytes
 * from their files.
 */
#include "catalogue/kit_zip.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <optional>
#include <set>
#include <stdexcept>

#include "catalogue/files/file_names.h"
#include "server/http/content_disposition.h"
#include "server/http/file_answer.h"
#include "server/http/responses.h"
#include "server/system/crc32.h"
#include "server/system/sha256.h"
#include "server/text/ascii_text.h"

namespace kitbay {
namespace {

// The memory bytes one piece of the answer gathers at most before it is sent.
constexpr std::size_t piece_bytes = 16 * 1024;

// Text a person typed, on one line of the manifest.
std::string one_line(const std::string& text) {
    std::string line = text;
    // The cast matters: where char is signed, the bytes of UTF-8 text beyond ASCII are negative
    // and would be blanked too.
    for (char& c : line)
        if (static_cast<unsigned char>(c) < 0x20) c = ' ';
    return line;
}

// Puts the number before the extension: with ".exe" as the extension, "setup.exe" and 2 give
// "setup (2).exe".
std::string numbered(const std::string& name, unsigned n) {
    const std::string extension = file_extension(name);
    return name.substr(0, name.size() - extension.size()) + " (" + std::to_string(n) + ")" + extension;
}

// Sends the zip's bytes from `position` to `end`, one piece per call on a worker.
struct KitStream {
    std::shared_ptr<const KitZip> zip;
    // The bytes still to send are position up to, but not including, end.
    std::uint64_t position = 0;
    std::uint64_t end = 0;
    // Index into zip->members of the installer that `file` has open; empty until the first one is
    // reached.
    std::optional<std::size_t> open_member;
    // A piece only points at this file, so it has to stay open here until the piece is sent.
    OpenFile file;

    // The member's file as it was when the answer was made, or a throw: the
    // answer has begun, and other bytes under its CRC would make a broken zip.
    void open(std::size_t index) {
        if (open_member == index) return;
        const KitMember& member = zip->members[index];
        std::optional<OpenFile> opened = OpenFile::open_for_download(member.path);
        // The identity catches another file put at the same path with the same size and time.
        if (!opened || opened->size() != member.size || opened->modified_ns() != member.modified_ns ||
            !(identity_of(*opened) == member.identity))
            throw std::runtime_error("a member of the zip changed while it was sent");
        file = std::move(*opened);
        open_member = index;
    }

    // Gathers memory bytes until piece_bytes is reached or an installer's span comes up. That span
    // ends the piece, since a piece has room for one file range, which follows its memory bytes.
    // Returns whether bytes remain for another call.
    bool next(AnswerPiece& piece) {
        while (position < end && piece.bytes.size() < piece_bytes) {
            StoredZip::Span span = zip->zip.span_at(position, end - position);
            if (!span.member) {
                // An empty span would leave position where it is and the loop would never end.
                if (span.bytes.empty()) throw std::logic_error("the zip's layout gave no bytes");
                position += span.bytes.size();
                piece.bytes += span.bytes;
                continue;
            }
            position += span.length;
            // Entry 0 of the layout is the manifest, so entry n is zip->members[n - 1];
            // make_kit_zip builds it in that order.
            if (*span.member == 0) {
                piece.bytes.append(zip->manifest, static_cast<std::size_t>(span.member_offset),
                                   static_cast<std::size_t>(span.length));
                continue;
            }
            open(*span.member - 1);
            piece.file = &file;
            piece.offset = span.member_offset;
            piece.length = span.length;
            break;
        }
        return position < end;
    }
};

// Hashes the manifest and what the layout says of its entries, so a changed title, order, digest,
// name or time gives another ETag, and a range is not continued with bytes of a different zip. The
// blanks keep numbers apart: size 12 with CRC 3 must not read like size 1 with CRC 23.
std::string zip_etag(const std::string& manifest, const StoredZip& zip) {
    Sha256 hash;
    hash.update(manifest);
    for (const ZipMember& member : zip.members()) {
        hash.update(member.name);
        const std::string numbers = "\n" + std::to_string(member.size) + " " + std::to_string(member.crc32) + " " +
                                    std::to_string(member.dos_date) + " " + std::to_string(member.dos_time) + "\n";
        hash.update(numbers);
    }
    return "\"kit-" + digest_hex(hash.finish()).substr(0, 32) + "\"";
}

std::tm local_time(std::int64_t modified_ns) {
    const std::time_t seconds = static_cast<std::time_t>(modified_ns / 1'000'000'000);
    // Only the service thread lays zips out, so the shared buffer of localtime is safe.
    const std::tm* local = std::localtime(&seconds);
    // localtime gives null for a time it cannot represent; a zeroed tm stands in for it.
    return local ? *local : std::tm{};
}

}  // namespace

// Gives names in the order of `members`, distinct even when ASCII case is ignored, because Windows
// would unpack "Setup.exe" and "setup.exe" onto one file. The manifest's name is taken from the
// start, so no installer can get it.
std::vector<std::string> kit_member_names(const std::vector<KitMember>& members) {
    std::set<std::string> taken{lower_case_ascii(manifest_name)};
    std::vector<std::string> names;
    for (const KitMember& member : members) {
        std::string name = safe_file_name(plain_file_name(member.path));
        if (name.empty()) name = "installer";
        std::string chosen = name;
        // Numbers the first choice, not the last try: a third "setup.exe" becomes "setup (3).exe",
        // not "setup (2) (3).exe".
        for (unsigned n = 2; taken.count(lower_case_ascii(chosen)); ++n) chosen = numbered(name, n);
        taken.insert(lower_case_ascii(chosen));
        names.push_back(std::move(chosen));
    }
    return names;
}

// `names` must run parallel to `members`, as kit_member_names returns them.
std::string kit_manifest(const std::string& title, const std::vector<KitMember>& members,
                         const std::vector<std::string>& names) {
    // The leading bytes are the UTF-8 byte order mark, which tells Windows editors how to read the
    // Chinese text.
    std::string text = "\xEF\xBB\xBF装机套餐：" + one_line(title) + "\r\n";
    std::uint64_t total = 0;
    for (const KitMember& member : members) total += member.size;
    text += "共 " + std::to_string(members.size()) + " 个安装包，" + std::to_string(total) + " 字节\r\n";
    for (std::size_t i = 0; i < members.size(); ++i) {
        const KitMember& member = members[i];
        text += "\r\n" + std::to_string(i + 1) + ". " + one_line(member.entry_name) + "\r\n";
        text += "   版本：" + one_line(member.version) + "\r\n";
        text += "   发行者：" + one_line(member.publisher) + "\r\n";
        text += "   文件：" + names[i] + "\r\n";
        text += "   大小：" + std::to_string(member.size) + " 字节\r\n";
        text += "   SHA-256：" + member.sha256 + "\r\n";
    }
    return text;
}

std::shared_ptr<const KitZip> make_kit_zip(std::string title, std::vector<KitMember> members) {
    const std::vector<std::string> names = kit_member_names(members);
    std::string manifest = kit_manifest(title, members, names);
    std::vector<ZipMember> layout;
    Crc32 manifest_crc;
    manifest_crc.update(manifest);
    // The manifest is dated by its newest member, not by the clock: the same members then give the
    // same zip and ETag, and a broken download can be resumed later.
    std::int64_t newest = 0;
    for (const KitMember& member : members) newest = std::max(newest, member.modified_ns);
    ZipMember first{manifest_name, manifest.size(), manifest_crc.value()};
    set_dos_time(first, local_time(newest));
    layout.push_back(first);
    for (std::size_t i = 0; i < members.size(); ++i) {
        ZipMember member{names[i], members[i].size, members[i].crc32};
        set_dos_time(member, local_time(members[i].modified_ns));
        layout.push_back(std::move(member));
    }
    StoredZip zip(std::move(layout));
    // Taken before the next statement moves the manifest and the layout away.
    std::string etag = zip_etag(manifest, zip);
    return std::make_shared<const KitZip>(
        KitZip{std::move(title), std::move(members), std::move(manifest), std::move(zip), std::move(etag)});
}

KitZipAnswer kit_zip_answer(std::shared_ptr<const KitZip> zip, const StringRequest& request,
                            const std::string& file_name) {
    const std::uint64_t size = zip->zip.size();
    FileRequestHeaders headers = file_request_headers(request);
    // A date cannot vouch for this zip, so the request's date condition is dropped before the
    // decision.
    headers.if_modified_since.reset();
    // No Last-Modified: a member replaced by an older file leaves the newest
    // time as it was, so only the ETag may say that a range continues a zip.
    const std::int64_t no_date = std::numeric_limits<std::int64_t>::min();
    const FileDecision decision = decide_file_answer(headers, size, zip->etag, no_date);

    KitZipAnswer made;
    made.sent.head = request.method() == http::verb::head;
    // Shared by the answers with and without a body, so both carry the same ETag and file name.
    auto with_validators = [&](http::fields& fields) {
        fields.set(http::field::accept_ranges, "bytes");
        fields.set(http::field::etag, zip->etag);
        fields.set(http::field::cache_control, "no-cache");
        fields.set(http::field::content_disposition, attachment_disposition(file_name));
    };
    if (std::optional<StringResponse> bodiless = bodiless_file_answer(decision, request, size, with_validators)) {
        made.sent.status = bodiless->result_int();
        made.answer = std::move(*bodiless);
        return made;
    }
    auto stream = std::make_shared<KitStream>();
    stream->zip = zip;
    PiecedResponse pieced;
    pieced.header.version(request.version());
    with_validators(pieced.header);
    pieced.header.set(http::field::content_type, "application/zip");
    if (decision.kind == FileDecision::Kind::partial) {
        pieced.header.result(http::status::partial_content);
        // Content-Range names the last byte itself, while the stream's end lies one past it:
        // offset 100 and length 50 give "bytes 100-149" and an end of 150.
        pieced.header.set(http::field::content_range, "bytes " + std::to_string(decision.offset) + "-" +
                                                          std::to_string(decision.offset + decision.length - 1) +
                                                          "/" + std::to_string(size));
        stream->position = decision.offset;
        stream->end = decision.offset + decision.length;
        made.sent.status = 206;
        made.sent.first_byte = decision.offset;
    } else {
        pieced.header.result(http::status::ok);
        stream->end = size;
        made.sent.status = 200;
    }
    // Computed from the stream's own bounds, so the announced length matches what next() goes
    // through.
    pieced.length = stream->end - stream->position;
    // The lambda shares the stream, which keeps the zip and the open file alive as long as the
    // answer needs them. A stop is noticed between pieces and breaks the answer off.
    pieced.next = [stream](AnswerPiece& piece, const std::atomic<bool>& stopping) {
        if (stopping) throw std::runtime_error("the server stops");
        return stream->next(piece);
    };
    made.answer = std::move(pieced);
    return made;
}

}  // namespace kitbay
