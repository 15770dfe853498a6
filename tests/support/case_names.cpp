/*
 * Prints table rows by name and checks those names: checked_case_name returns a name that
 * is_valid_case_name accepts and ends the process on another.
 */
#include "support/case_names.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace kitbay::test {

std::ostream& operator<<(std::ostream& out, const CaseRow& row) { return out << (row.name ? row.name : "(no name)"); }

bool is_valid_case_name(const std::string& name) {
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        // The ranges are spelled out, so the locale has no say: viewer_remote passes,
        // viewer-remote does not.
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

std::string checked_case_name(const char* name, std::size_t row) {
    // A null name becomes empty text, which the check then refuses.
    std::string text = name ? name : "";
    if (!is_valid_case_name(text)) {
        // Names are made while tests register, before gtest can report a failure.
        std::fprintf(stderr, "table row %zu has the name \"%s\", which is no test name: use letters, digits and _\n",
                     row, text.c_str());
        std::abort();
    }
    return text;
}

}  // namespace kitbay::test
