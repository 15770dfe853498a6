/*
 * Reports the tools as unavailable and gives no verdict, without touching the file.
 */
#include "support/zip_tools.h"

namespace kitbay::test {

bool zip_tools_here() { return false; }

std::optional<ZipToolsVerdict> check_with_zip_tools(const std::filesystem::path&, bool) { return std::nullopt; }

}  // namespace kitbay::test
