#include "server/system/connection_capacity.h"

namespace kitbay {

// Windows has no per-process limit on sockets worth the name (handles run to
// the millions), so the cap is the fixed upper bound.
std::size_t raise_connection_capacity() { return most_connections; }

}  // namespace kitbay
