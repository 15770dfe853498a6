/*
 * Makes temporary file names and reads the pid back out of them. The pid tells processes apart and
 * a counter tells the names of one process apart.
 */
#include "server/text/temp_name.h"

#include <atomic>
#include <charconv>
#include <limits>

#include "server/text/ascii_text.h"

namespace kitbay {
namespace {

// Atomic, so threads asking at once get different numbers.
std::atomic<std::uint64_t> next_number{1};

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (char c : text)
        if (!is_digit(c)) return false;
    return true;
}

}  // namespace

std::string new_temp_name(std::uint64_t pid) {
    return std::string(temp_name_prefix) + std::to_string(pid) + "-" + std::to_string(next_number++);
}

bool has_temp_name_prefix(std::string_view file_name) {
    // substr stops at the end of a shorter name, which then differs in size and does not match.
    return equals_ignoring_ascii_case(file_name.substr(0, temp_name_prefix.size()), temp_name_prefix);
}

std::optional<std::uint64_t> temp_name_pid(std::string_view file_name) {
    if (file_name.substr(0, temp_name_prefix.size()) != temp_name_prefix) return std::nullopt;
    file_name.remove_prefix(temp_name_prefix.size());
    const std::size_t dash = file_name.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view pid_text = file_name.substr(0, dash);
    // A second dash falls into the last part and fails here: "42-7" after the prefix gives 42,
    // "42-7-1" nothing.
    if (!all_digits(pid_text) || !all_digits(file_name.substr(dash + 1))) return std::nullopt;
    std::uint64_t pid = 0;
    const std::from_chars_result read = std::from_chars(pid_text.data(), pid_text.data() + pid_text.size(), pid);
    // from_chars leaves pid at 0 on overflow, so the largest value is returned instead.
    if (read.ec == std::errc::result_out_of_range) return std::numeric_limits<std::uint64_t>::max();
    return pid;
}

}  // namespace kitbay
