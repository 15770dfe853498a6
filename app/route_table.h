#pragma once
#include <vector>

#include "app/app.h"
#include "server/http/router.h"

namespace kitbay {

// Every route of the API in one table: methods, path, guard, failure mode,
// handler bound to its module's state, body policy and effect. The state must
// outlive the table.
std::vector<Route> route_table(App& app);

}  // namespace kitbay
