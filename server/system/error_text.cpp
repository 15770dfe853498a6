#include "server/system/error_text.h"

#include <boost/system/system_error.hpp>
#include <filesystem>
#include <system_error>

#include "server/system/platform.h"

namespace kitbay {
namespace {

// Win32 error numbers need the OS's own (UTF-8 converted) text; errno values
// have plain ASCII texts in every locale the program runs in.
std::string code_text(const std::error_code& code) {
    if (code.category() == std::system_category()) return platform::system_error_text(code.value());
    return code.message();
}

}  // namespace

std::string error_text(const std::exception& error) {
    if (auto* fs_error = dynamic_cast<const std::filesystem::filesystem_error*>(&error)) {
        // what() would convert the path through the ANSI code page on Windows.
        std::string text = code_text(fs_error->code());
        if (!fs_error->path1().empty()) text += ": " + fs_error->path1().u8string();
        return text;
    }
    if (auto* boost_error = dynamic_cast<const boost::system::system_error*>(&error)) {
        if (boost_error->code().category() == boost::system::system_category())
            return platform::system_error_text(boost_error->code().value());
        return boost_error->code().message();
    }
    if (auto* std_error = dynamic_cast<const std::system_error*>(&error))
        return code_text(std_error->code());
    return error.what();
}

}  // namespace kitbay
