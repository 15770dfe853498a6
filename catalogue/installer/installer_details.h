#pragma once
// What an installer says of itself, whatever its kind: a Windows program's
// version resource, or an .msi package's Property table.
#include <optional>
#include <string>

#include "catalogue/installer/authenticode.h"
#include "catalogue/installer/pe_facts.h"
#include "server/system/open_file.h"

namespace kitbay {

// The facts of an opened Windows program file; nothing when it is none.
// What a failing read throws passes through.
std::optional<PeFacts> read_program_facts(const OpenFile& file);

struct InstallerDetails {
    std::string product_name;
    std::string product_version;
    // CompanyName of a program, Manufacturer of a package.
    std::string publisher;
    // FileDescription and FileVersion of a program.
    std::string description;
    std::string file_version;
    // Whether a program carries an icon that the icon route serves.
    bool has_icon = false;
    // Whether a program carries an Authenticode signature; then who signed
    // it ("" when unknown) and whether Windows trusts it (not_checked on Linux).
    bool has_signature = false;
    std::string signer;
    SignatureTrust signature_trust = SignatureTrust::not_checked;
    // The file ended or hung the reader (a damaged package): nothing else of
    // it is known, and it is not read again while it stays as it is.
    bool unreadable = false;

    // The name an entry takes when the administrator gave none: the product's
    // name, else the description; "" when the file says neither.
    std::string entry_name() const { return product_name.empty() ? description : product_name; }
};

// Reads the file by its extension (.exe and .dll as programs, .msi as a
// package); empty details for any other kind, or a file that cannot be read.
// Reads up to some megabytes of a local or shared file: workers only.
InstallerDetails read_installer_details(const std::string& utf8_path);

}  // namespace kitbay
