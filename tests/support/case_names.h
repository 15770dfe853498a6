#pragma once
// Names for the rows of test tables. A row derives from CaseRow, so its first
// initializer is its name; CaseName hands that name to INSTANTIATE_TEST_SUITE_P
// and gtest prints it as the row's value, so a run lists
// `HttpCases/HttpGuards.AdmitOrRefuse.../viewer_remote` instead of the row's
// bytes, the same in every build.
#include <gtest/gtest.h>

#include <cstddef>
#include <ostream>
#include <string>

namespace kitbay::test {

struct CaseRow {
    const char* name;
};

// Found through the base class: gtest prints a row as its name.
std::ostream& operator<<(std::ostream& out, const CaseRow& row);

// Whether `name` can end a test name: one or more ASCII letters, digits and underscores.
bool is_valid_case_name(const std::string& name);

// `name` when it is valid; otherwise the program stops, naming the row, before any test runs.
std::string checked_case_name(const char* name, std::size_t row);

// The fourth argument of INSTANTIATE_TEST_SUITE_P for tables of CaseRow rows.
struct CaseName {
    template <class Row>
    std::string operator()(const ::testing::TestParamInfo<Row>& info) const {
        const CaseRow& row = info.param;
        return checked_case_name(row.name, info.index);
    }
};

}  // namespace kitbay::test
