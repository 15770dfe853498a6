/*
 * Chooses a reader by the file's extension and gathers its findings into one InstallerDetails. A
 * program is opened once, and that handle serves first the facts and then the signature, whose
 * table position comes from those facts; a package is read by path.
 */
#include "catalogue/installer/installer_details.h"

#include <optional>

#include "catalogue/files/file_names.h"
#include "catalogue/installer/authenticode.h"
#include "catalogue/installer/msi_facts.h"
#include "catalogue/installer/pe_facts.h"
#include "server/system/open_file.h"
#include "server/text/ascii_text.h"

namespace kitbay {

namespace {

ReadAt reader_of(const OpenFile& file) {
    // Holds the file by reference, so the reader must not outlive it; both callers use it only
    // within one call.
    return [&file](std::uint64_t offset, char* data, std::size_t size) { return file.read_at(offset, data, size); };
}

}  // namespace

std::optional<PeFacts> read_program_facts(const OpenFile& file) { return read_pe_facts(file.size(), reader_of(file)); }

namespace {

InstallerDetails program_details(const std::string& utf8_path) {
    InstallerDetails details;
    std::optional<OpenFile> file = OpenFile::open_regular(utf8_path);
    if (!file) return details;
    // Kept apart from `details` until both reads are done: a throw while reading the signature
    // also drops the facts already read, so the result is never half filled.
    std::optional<PeFacts> facts;
    std::optional<SignatureFacts> signature;
    try {
        facts = read_program_facts(*file);
        if (facts && facts->certificate_table)
            signature = read_signature(utf8_path, reader_of(*file), *facts->certificate_table, system_trust_calls());
    } catch (const std::exception&) {
        return details;
    }
    if (!facts) return details;
    // A program without version information can still report its icon and signature below.
    if (facts->version) {
        details.product_name = facts->version->product_name;
        details.product_version = facts->version->product_version;
        details.publisher = facts->version->company_name;
        details.description = facts->version->file_description;
        details.file_version = facts->version->file_version;
    }
    details.has_icon = facts->icon.has_value();
    if (signature) {
        details.has_signature = true;
        details.signer = signature->signer;
        details.signature_trust = signature->trust;
    }
    return details;
}

InstallerDetails package_details(const std::string& utf8_path) {
    InstallerDetails details;
    // The fields not set here keep their defaults, so a package without a product name has an
    // empty entry_name too.
    if (std::optional<MsiFacts> facts = read_msi_facts(utf8_path)) {
        details.product_name = facts->product_name;
        details.product_version = facts->product_version;
        details.publisher = facts->manufacturer;
    }
    return details;
}

}  // namespace

InstallerDetails read_installer_details(const std::string& utf8_path) {
    // Lower-cased first, so "Setup.EXE" is read as a program.
    const std::string extension = lower_case_ascii(file_extension(plain_file_name(utf8_path)));
    if (extension == ".exe" || extension == ".dll") return program_details(utf8_path);
    if (extension == ".msi") return package_details(utf8_path);
    return {};
}

}  // namespace kitbay
