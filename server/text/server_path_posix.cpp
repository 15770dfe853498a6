/*
 * Fixes the default path style for POSIX systems at build time.
 */
#include "server/text/server_path.h"

namespace kitbay {

PathStyle native_path_style() { return PathStyle::posix; }

}  // namespace kitbay
