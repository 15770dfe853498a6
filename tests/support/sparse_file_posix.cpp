#include "support/sparse_file.h"

namespace kitbay::test {

// truncate() past the end leaves a hole.
void append_hole(const std::filesystem::path& file, std::uint64_t bytes) {
    std::filesystem::resize_file(file, std::filesystem::file_size(file) + bytes);
}

}  // namespace kitbay::test
