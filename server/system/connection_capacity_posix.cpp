#include "server/system/connection_capacity.h"

#include <algorithm>
#include <sys/resource.h>

namespace kitbay {
namespace {

constexpr rlim_t wanted_descriptors = most_connections * descriptors_per_connection + reserved_descriptors;

// What the process may open after raising its soft limit as far as it needs
// and the hard limit lets it; the common default when the limit is unknown.
rlim_t usable_descriptors() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur != RLIM_INFINITY && limit.rlim_cur < wanted_descriptors) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max == RLIM_INFINITY ? wanted_descriptors
                                                          : std::min(wanted_descriptors, limit.rlim_max);
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? wanted_descriptors : std::min(limit.rlim_cur, wanted_descriptors);
}

}  // namespace

std::size_t raise_connection_capacity() {
    const rlim_t usable = usable_descriptors();
    if (usable <= reserved_descriptors + descriptors_per_connection) return 1;
    return static_cast<std::size_t>((usable - reserved_descriptors) / descriptors_per_connection);
}

}  // namespace kitbay
