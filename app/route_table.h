#pragma once
#include <vector>

#include "server/router.h"

namespace kitbay {

// Every route of the API in one table: methods, path, guard, failure mode, handler.
std::vector<Route> route_table();

}  // namespace kitbay
