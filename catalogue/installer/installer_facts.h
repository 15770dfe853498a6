#pragma once
// What the server computes about catalogued installers, kept beside the
// catalogue in data/installer_facts.json: an object keyed by the installer's
// path, each {"size": bytes, "modified": the file's modification time in the
// file system's own ticks, "sha256": lower-case hex, "crc32": the CRC-32 a zip
// carries, a number; a fact written before it was kept has none}, then what the file says
// of itself (product_name, product_version, publisher, description,
// file_version: only those it gives; has_icon: true when a program carries
// an icon; has_signature: true when it carries a signature, then signer when
// known and signature_trust). A fact holds only while the file keeps that
// size and time, so a file replaced under the same path is computed again.
// The document is a cache of what the files say: a missing or damaged one is
// rebuilt, never an error, and a write lost as the server stops only costs
// those files a new digest at the next start.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "catalogue/installer/installer_details.h"
#include "server/files/app_paths.h"
#include "server/files/background_document_writer.h"
#include "server/files/file_stamp.h"
#include "server/json/json_text.h"
#include "server/system/background_work.h"

namespace kitbay {

inline const std::string facts_file = "installer_facts.json";

struct InstallerFact {
    FileStamp stamp;
    std::string sha256;
    InstallerDetails details;
    // Taken in the same read as the digest; nothing in facts kept before it was.
    std::optional<std::uint32_t> crc32 = std::nullopt;
};

// What the file says of itself, as answers and the document carry it: only
// the members it gives; an empty object when it says nothing.
ordered_json detail_members(const InstallerDetails& details);
// The details those members give back; members it does not know are passed over.
InstallerDetails details_from_members(const ordered_json& members);

// The fact's members past its stamp, as answers and the document carry them.
ordered_json fact_members(const InstallerFact& fact);

// A fact with its text, laid out where it was computed (on a worker), so
// that neither writing the document of ten thousand facts nor answering them
// all lays out a value on the service thread: both only join texts.
struct RecordedFact {
    RecordedFact(const std::string& path, InstallerFact computed);

    InstallerFact fact;
    // The fact's member of the document, on one line after its indent:
    // "<path>": {"size": ..., "sha256": ..., ..., "modified": ...}. Up to
    // answered_length, and closed there, it is the member that answers give.
    std::string document_member;
    std::size_t answered_length = 0;
};

class InstallerFacts {
public:
    InstallerFacts();

    // The document is written on these workers from now on, the newest
    // facts last; until then each change is written at once.
    void write_on(BackgroundRunner runner);

    // The document as it is on disk; nothing of a missing or damaged one.
    void load(const AppPaths& paths);

    // The fact recorded for the path, whatever the file is now; null when none.
    const InstallerFact* find(const std::string& path) const;

    // Records the fact and writes the document. A document that cannot be
    // written keeps the fact in memory: it is computed again after a restart.
    void remember(const AppPaths& paths, const std::string& path, InstallerFact fact);
    // The same for many facts, with one write of the document.
    void remember_all(const AppPaths& paths, std::map<std::string, RecordedFact> facts);

    // Forgets the fact of one path, or of every path when `path` is empty,
    // so that it is computed again; writes the document.
    void forget(const AppPaths& paths, const std::string& path);

    // The stamp each fact was computed from, by path; a fact without its
    // CRC-32 is left out, so that it is computed again.
    std::map<std::string, FileStamp> stamps() const;

    // Every fact, as the facts route answers them: {"<path>": {"size", "sha256", ...}}.
    ordered_json json() const;
    // The same laid out on one line, as answers are, from the facts' texts;
    // appended to `text`.
    void append_answer_text(std::string& text) const;

private:
    void write(const AppPaths& paths);

    std::map<std::string, RecordedFact> facts_;
    BackgroundDocumentWriter writer_;
};

}  // namespace kitbay
