#pragma once
// Files of hundreds of MiB for tests, at little cost of disk or time.
#include <cstdint>
#include <filesystem>

namespace kitbay::test {

// Lengthens the file by `bytes` zero bytes that are never written: a hole,
// where the file system keeps holes (ext4, tmpfs, NTFS once marked sparse).
void append_hole(const std::filesystem::path& file, std::uint64_t bytes);

}  // namespace kitbay::test
