#pragma once
// What an .msi package says of itself in its Property table, read through
// the system's installer library (msi.dll on Windows, libmsi on Linux).
#include <optional>
#include <string>

namespace kitbay {

struct MsiFacts {
    std::string product_name;
    std::string product_version;
    std::string manufacturer;
};

// The package's ProductName, ProductVersion and Manufacturer (UTF-8, empty
// when the table lacks one); nothing when the file is no package the library
// can open or it has no Property table. May take long on a share: workers only.
std::optional<MsiFacts> read_msi_facts(const std::string& utf8_path);

}  // namespace kitbay
