/*
 * Lists the HTTP routes the server answers, as plain data for the router. Each row joins methods
 * and a path to the guard that admits the caller, the form a failure takes and the handler to run.
 * Access is thus decided here, row by row, and a new endpoint needs its guard chosen along with
 * its handler.
 */
#include "server/route_table.h"

#include "accounts/routes.h"
#include "server/core_routes.h"

namespace kitbay {

// Builds a new vector on each call, so the caller owns its copy and may move it into a Router.
std::vector<Route> route_table() {
    using http::verb;
    const std::vector<verb> get{verb::get};
    const std::vector<verb> post{verb::post};
    // For paths that answer either method with the same handler, such as /api/users. Where a row
    // has post alone, a GET does not match it.
    const std::vector<verb> get_post{verb::get, verb::post};
    // With envelope, an exception leaving the handler is answered with status 200 and a failure
    // body, so the client has to look at the body. With server_error it becomes a 500.
    constexpr auto envelope = OnFailure::envelope;
    constexpr auto server_error = OnFailure::server_error;

    // Values are matched to Route's members by position: methods, path, guard, on_failure,
    // handler, prefix. A member added in the middle of Route would shift them. Rows that share the
    // not_built handler still carry their own guard, so giving one a real handler leaves its
    // access rule as it is. The last row is the one prefix match: OPTIONS on /api/login fits it,
    // but OPTIONS on /api/ itself does not, as at least one more character is required.
    return {
        {get, "/", Guard::none, server_error, index},
        {get_post, "/api/info", Guard::none, server_error, api_info},
        {post, "/api/login", Guard::none, envelope, api_login},
        {get_post, "/api/logout", Guard::none, server_error, api_logout},
        {post, "/api/change_password", Guard::login, envelope, api_change_password},
        {get_post, "/api/users", Guard::admin, server_error, api_users},
        {post, "/api/user/add", Guard::admin, envelope, api_user_add},
        {post, "/api/user/update", Guard::admin, envelope, api_user_update},
        {post, "/api/user/delete", Guard::admin, envelope, api_user_delete},
        {get_post, "/api/logs", Guard::admin, envelope, api_logs},
        {get_post, "/api/online_users", Guard::admin, server_error, api_online_users},
        {post, "/api/kick_user", Guard::admin, envelope, api_kick_user},
        // The download route tests the session itself: its refusals are HTML pages.
        {get, "/api/download", Guard::none, envelope, not_built},
        {post, "/api/save_local", Guard::admin, envelope, not_built},
        {post, "/api/read_local", Guard::login, envelope, not_built},
        {get_post, "/api/get_data_path", Guard::none, server_error, api_get_data_path},
        {get_post, "/api/refresh_sizes", Guard::admin, envelope, not_built},
        {post, "/api/upload_installer", Guard::admin, envelope, not_built},
        {post, "/api/scan_folder", Guard::admin, envelope, not_built},
        {post, "/api/install_file", Guard::local_admin, envelope, not_built},
        {post, "/api/transfer_file", Guard::local_admin, envelope, not_built},
        {post, "/api/copy_file", Guard::local_admin, envelope, not_built},
        {post, "/api/delete_file", Guard::admin, envelope, not_built},
        {post, "/api/forward_to_app", Guard::local_admin, envelope, not_built},
        {get_post, "/api/detect_optical_drives", Guard::local_admin, envelope, not_built},
        {post, "/api/burn_files", Guard::local_admin, envelope, not_built},
        {post, "/api/select_folder", Guard::local_admin, envelope, not_built},
        {post, "/api/select_installer_file", Guard::local_admin, envelope, not_built},
        {post, "/api/launch_app", Guard::local_admin, envelope, not_built},
        {post, "/api/open_in_explorer", Guard::local_admin, envelope, not_built},
        {post, "/api/save_file", Guard::admin, envelope, not_built},
        {post, "/api/open_file", Guard::local_admin, envelope, not_built},
        // Administrators first, then only at the server: the local-admin guard tests both in that order.
        {post, "/api/change_data_dir", Guard::local_admin, envelope, not_built},
        // Administrators only: otherwise anyone on the LAN could stop the server.
        {get_post, "/api/shutdown", Guard::admin, server_error, api_shutdown},
        {{verb::options}, "/api/", Guard::none, server_error, api_options, /*prefix=*/true},
    };
}

}  // namespace kitbay
