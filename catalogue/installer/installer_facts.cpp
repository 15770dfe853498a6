#include "catalogue/installer/installer_facts.h"

#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "server/files/json_document.h"

namespace kitbay {
namespace {

bool is_hex_digest(const std::string& text) {
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

// The details' texts by their member names, in the order answers give them.
std::pair<const char*, std::string InstallerDetails::*> const detail_texts[] = {
    {"product_name", &InstallerDetails::product_name}, {"product_version", &InstallerDetails::product_version},
    {"publisher", &InstallerDetails::publisher},       {"description", &InstallerDetails::description},
    {"file_version", &InstallerDetails::file_version}};

// A document written before signers and trust were read has neither: its
// signature counts as not checked until the file is computed again.
void read_signature_members(const ordered_json& value, InstallerDetails& details) {
    const auto signature = value.find("has_signature");
    details.has_signature = signature != value.end() && *signature == true;
    if (!details.has_signature) return;
    const auto signer = value.find("signer");
    if (signer != value.end() && signer->is_string()) details.signer = signer->get<std::string>();
    const auto trust = value.find("signature_trust");
    if (trust != value.end() && trust->is_string())
        details.signature_trust =
            trust_from_text(trust->get_ref<const std::string&>()).value_or(SignatureTrust::not_checked);
}

// A fact as the document holds it; nothing of one damaged by hand.
std::optional<InstallerFact> fact_from(const ordered_json& value) {
    // Each fact stands alone: one damaged by hand costs only its own file a new digest.
    if (!value.is_object()) return std::nullopt;
    const auto size = value.find("size");
    const auto modified = value.find("modified");
    const auto sha256 = value.find("sha256");
    if (size == value.end() || !size->is_number_unsigned() || modified == value.end() ||
        !modified->is_number_integer() || sha256 == value.end() || !sha256->is_string() ||
        !is_hex_digest(sha256->get_ref<const std::string&>()))
        return std::nullopt;
    InstallerFact fact{{size->get<std::uint64_t>(), modified->get<std::int64_t>()}, sha256->get<std::string>(),
                       details_from_members(value), std::nullopt};
    const auto crc32 = value.find("crc32");
    if (crc32 != value.end() && crc32->is_number_unsigned() && crc32->get<std::uint64_t>() <= 0xFFFFFFFFu)
        fact.crc32 = static_cast<std::uint32_t>(crc32->get<std::uint64_t>());
    return fact;
}

}  // namespace

InstallerDetails details_from_members(const ordered_json& members) {
    InstallerDetails details;
    if (!members.is_object()) return details;
    for (const auto& [name, text] : detail_texts) {
        const auto member = members.find(name);
        if (member != members.end() && member->is_string()) details.*text = member->get<std::string>();
    }
    const auto icon = members.find("has_icon");
    details.has_icon = icon != members.end() && *icon == true;
    read_signature_members(members, details);
    const auto unreadable = members.find("unreadable");
    details.unreadable = unreadable != members.end() && *unreadable == true;
    return details;
}

ordered_json detail_members(const InstallerDetails& details) {
    ordered_json members = ordered_json::object();
    for (const auto& [name, text] : detail_texts)
        if (!(details.*text).empty()) members[name] = details.*text;
    // Said only when true, so that the page asks for no icon that is not there.
    if (details.has_icon) members["has_icon"] = true;
    if (details.has_signature) {
        members["has_signature"] = true;
        if (!details.signer.empty()) members["signer"] = details.signer;
        members["signature_trust"] = trust_text(details.signature_trust);
    }
    if (details.unreadable) members["unreadable"] = true;
    return members;
}

ordered_json fact_members(const InstallerFact& fact) {
    ordered_json members = {{"size", fact.stamp.size}, {"sha256", fact.sha256}};
    members.update(detail_members(fact.details));
    return members;
}

RecordedFact::RecordedFact(const std::string& path, InstallerFact computed) : fact(std::move(computed)) {
    // The answered members always hold size and sha256, so "modified" follows a comma.
    document_member = "  " + single_line_text(ordered_json(path)) + ": " + single_line_text(fact_members(fact));
    document_member.pop_back();
    answered_length = document_member.size();
    // Kept for the zips of kits, not answered: the SHA-256 is what people compare.
    if (fact.crc32) document_member += ", \"crc32\": " + std::to_string(*fact.crc32);
    document_member += ", \"modified\": " + std::to_string(fact.stamp.modified) + "}";
}

InstallerFacts::InstallerFacts() : writer_(facts_file) {}

void InstallerFacts::write_on(BackgroundRunner runner) { writer_.run_on(std::move(runner)); }

void InstallerFacts::load(const AppPaths& paths) {
    facts_.clear();
    // Read a fact at a time: a catalogue of many thousand installers has more
    // facts than one JSON object may hold, and their value would take several
    // times the memory of their text. A document cut off keeps the facts
    // before the cut.
    try {
        read_json_document_members(paths, facts_file, [this](std::string path, ordered_json value) {
            if (std::optional<InstallerFact> fact = fact_from(value))
                facts_.insert_or_assign(path, RecordedFact(path, std::move(*fact)));
        });
    } catch (const std::exception&) {
    }
}

const InstallerFact* InstallerFacts::find(const std::string& path) const {
    auto found = facts_.find(path);
    return found == facts_.end() ? nullptr : &found->second.fact;
}

void InstallerFacts::remember(const AppPaths& paths, const std::string& path, InstallerFact fact) {
    facts_.insert_or_assign(path, RecordedFact(path, std::move(fact)));
    write(paths);
}

void InstallerFacts::remember_all(const AppPaths& paths, std::map<std::string, RecordedFact> facts) {
    for (auto& [path, fact] : facts) facts_.insert_or_assign(path, std::move(fact));
    write(paths);
}

void InstallerFacts::forget(const AppPaths& paths, const std::string& path) {
    if (path.empty()) {
        facts_.clear();
    } else {
        facts_.erase(path);
    }
    write(paths);
}

void InstallerFacts::write(const AppPaths& paths) {
    std::vector<std::string_view> members;
    members.reserve(facts_.size());
    std::size_t size = 4;
    for (const auto& [path, recorded] : facts_) {
        members.push_back(recorded.document_member);
        size += recorded.document_member.size() + 3;
    }
    // Sized once: growing a text of megabytes would hold two copies at a time.
    std::string text;
    text.reserve(size);
    append_document_object(members, text);
    writer_.write(paths, std::move(text));
}

void InstallerFacts::append_answer_text(std::string& text) const {
    // Each answered member is the document's member past its indent, closed before "modified".
    constexpr std::size_t indent = 2;
    std::size_t size = 2;
    for (const auto& [path, recorded] : facts_) size += recorded.answered_length - indent + 3;
    // Sized once, and room for what the caller closes the answer with.
    text.reserve(text.size() + size + 16);
    text += '{';
    bool first = true;
    for (const auto& [path, recorded] : facts_) {
        if (!first) text += ", ";
        first = false;
        text.append(recorded.document_member, indent, recorded.answered_length - indent);
        text += '}';
    }
    text += '}';
}

std::map<std::string, FileStamp> InstallerFacts::stamps() const {
    std::map<std::string, FileStamp> stamps;
    for (const auto& [path, recorded] : facts_)
        if (recorded.fact.crc32) stamps.emplace_hint(stamps.end(), path, recorded.fact.stamp);
    return stamps;
}

ordered_json InstallerFacts::json() const {
    ordered_json all = ordered_json::object();
    for (const auto& [path, recorded] : facts_) append_new_member(all, path, fact_members(recorded.fact));
    return all;
}

}  // namespace kitbay
