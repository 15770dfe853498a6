// A package whose storage has a block overwritten, read through libmsi. Only
// in the Linux build: Wine's msi.dll jumps to a null pointer on this file
// (Windows' own answers an error), so the Windows build cannot be tested on it here.
#include <gtest/gtest.h>

#include <filesystem>

#include "catalogue/installer/msi_facts.h"
#include "server/system/utf8_path.h"

namespace kitbay::test {
namespace {

TEST(MsiPackagesDamaged, AnOverwrittenBlockIsNoCrash) {
    const std::optional<MsiFacts> found =
        read_msi_facts(path_to_utf8(std::filesystem::path(KITBAY_FIXTURE_DIR) / "msi" / "overwritten.msi"));
    if (found) SUCCEED() << "read as: " << found->product_name;
}

}  // namespace
}  // namespace kitbay::test
