#pragma once
// Damaged copies of a Windows program file, read by the PE reader: each
// failure names the damage (where the file was cut, which byte changed).
#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "catalogue/installer/pe_facts.h"

namespace kitbay::test {

// The facts of `bytes` read as a whole file.
std::optional<PeFacts> pe_facts_of(const std::string& bytes);

// Copies of `file` cut at every length: each gives no facts the whole file
// does not give, or an icon that is another whole image of the file.
void expect_cuts_tolerated(const std::string& file, const std::string& name);

// Copies of `file` with each byte in [from, to) replaced by its complement
// and by 0x80: each is still a PE file, its texts well-formed UTF-8 and its
// icon a well-formed .ico of bytes that are in the file.
void expect_changed_bytes_tolerated(const std::string& file, std::size_t from, std::size_t to,
                                    const std::string& name);

// The file offset and raw size of the section named .rsrc; zeros when there is none.
std::pair<std::size_t, std::size_t> resource_section_of(const std::string& file);

// `file` with every entry of its root resource directory pointing at the root itself.
std::string with_root_pointing_at_itself(const std::string& file);

}  // namespace kitbay::test
