#pragma once
// The tests' reading of gzip answers.
#include <string>

namespace kitbay::test {

// The bytes of one gzip member; throws std::runtime_error when they are not one.
std::string gunzip(const std::string& member);

}  // namespace kitbay::test
