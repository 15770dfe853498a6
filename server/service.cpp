#include "server/service.h"

#include "server/responses.h"
#include "server/route_table.h"

namespace kitbay {
namespace {

// No session can exist before accounts are built, so every guarded route
// refuses for want of a login.
std::optional<Response> check_guard(Guard, RequestContext&) {
    ordered_json data;
    data["success"] = false;
    data["message"] = "未登录";
    data["code"] = 401;
    return json_resp(data, http::status::unauthorized);
}

}  // namespace

Service::Service(boost::asio::io_context& ioc, App& app, const boost::asio::ip::tcp::endpoint& endpoint)
    : app_(app),
      router_(route_table(), check_guard),
      server_(ioc, endpoint, [this](const StringRequest& request, const std::string& peer) {
          RequestContext ctx{request, peer, app_};
          return router_.dispatch(ctx);
      }) {}

}  // namespace kitbay
