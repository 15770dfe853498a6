/*
 * Judges a file by its name alone, lower-casing what file_extension finds before it is compared or
 * returned.
 */
#include "catalogue/files/file_kind.h"

#include <algorithm>

#include "catalogue/files/file_names.h"
#include "server/text/ascii_text.h"

namespace kitbay {

bool is_installer_extension(std::string_view lower_extension) {
    return std::find(installer_extensions.begin(), installer_extensions.end(), lower_extension) !=
           installer_extensions.end();
}

std::string get_file_type(std::string_view path) {
    const std::string extension = file_extension(path);
    // Without the empty check, substr(1) would throw for a name that has no extension, and a bare
    // ".exe" counts as one.
    return extension.empty() ? std::string{} : lower_case_ascii(extension.substr(1));
}

bool is_installer_file(std::string_view path) {
    return is_installer_extension(lower_case_ascii(file_extension(path)));
}

}  // namespace kitbay
