#include "catalogue/files/file_kind.h"

#include "catalogue/files/file_names.h"
#include "server/text/ascii_text.h"

namespace kitbay {

std::string get_file_type(std::string_view path) {
    const std::string extension = file_extension(path);
    return extension.empty() ? std::string{} : lower_case_ascii(extension.substr(1));
}

bool is_installer_file(std::string_view path) {
    return is_installer_extension(lower_case_ascii(file_extension(path)));
}

}  // namespace kitbay
