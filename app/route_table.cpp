/*
 * Builds the list that the router works from: Service calls route_table while it is being
 * constructed and passes the result to its Router. A row ties a path and its methods to a guard, a
 * failure answer, a body policy and an effect, so these are changed here and not in the handler.
 * Most handlers are bound to the one part of App they work on; a few that need no module state,
 * such as api_select_folder, are named directly.
 */
#include "app/route_table.h"

#include "accounts/routes.h"
#include "catalogue/routes.h"
#include "catalogue/upload_body.h"
#include "desktop/routes.h"
#include "server/core_routes.h"
#include "server/files/document_limit.h"
#include "server/http/compressed_answer.h"

namespace kitbay {

// Runs before Service assigns catalogue.background, because the router is a member and the
// assignment stands in the constructor's body. A row may therefore refer to that member, as the
// upload_installer row does, but nothing here may call it.
std::vector<Route> route_table(App& app) {
    // These are references into app, not copies, so a handler works on the live state. Each row
    // passes on just one of them, which keeps a module's handlers from reaching another module
    // through App.
    CoreState& core = app.core;
    Accounts& accounts = app.accounts;
    Catalogue& catalogue = app.catalogue;
    // Each row bound to this state has Guard::local_admin, since the desktop actions happen on the
    // server machine itself; a new desktop row needs the same guard.
    Desktop& desktop = app.desktop;
    using http::verb;
    const std::vector<verb> get{verb::get};
    const std::vector<verb> post{verb::post};
    // Accepting GET does not mark a request as a mere read: logout, refresh_sizes and shutdown use
    // this list and are declared as changes. The effect must be chosen for each row and not
    // derived from its methods.
    const std::vector<verb> get_post{verb::get, verb::post};
    // The failure answer follows what the client can show: the envelope for most API calls, while
    // the download rows name download_failure, whose refusals are HTML pages for a browser that
    // followed a link.
    const FailureAnswer envelope = envelope_failure;
    const FailureAnswer server_error = server_error_failure;
    // Shared by all the /api/uploads/ rows, so that a resumable client meets one form of refusal
    // whichever step fails.
    const FailureAnswer resumable_failure = resumable_upload_failure;
    // Also used by POST rows whose handlers take no fields, such as logout and users. A handler
    // that reads fields needs the json policy even if its row accepts GET too, as logs and its
    // archive do.
    const BodyPolicy none = no_body();
    const BodyPolicy json = json_body();
    // For the login row alone, which has Guard::none: 4 * 1024 = 4096 bytes in place of the
    // default limit of json_body().
    const BodyPolicy credentials = json_body(login_body_limit);
    // The whole catalogue document travels in one body.
    const BodyPolicy document = json_body(document_limit);
    // The declared effect can differ from what a path suggests: save_file, open_file and
    // change_data_dir are reads, while all the /api/uploads/ rows are changes, HEAD and OPTIONS
    // included.
    constexpr Effect reads = Effect::reads;
    constexpr Effect changes = Effect::changes;

    // Guard::none does not always mean open to anyone, since the download handlers test the
    // session themselves. The path /api/uploads/ appears twice over: exact for creating an upload,
    // and with prefix set for requests on a single one. The last row, OPTIONS on the prefix /api/,
    // overlaps the uploads' own OPTIONS rows, so keep it after them.
    return {
        {get, "/", Guard::none, server_error, on(core, index), none, reads},
        {get_post, "/api/info", Guard::none, server_error, on(accounts, api_info), none, reads},
        {post, "/api/login", Guard::none, envelope, on(accounts, api_login), credentials, changes},
        {get_post, "/api/logout", Guard::none, server_error, on(accounts, api_logout), none, changes},
        {post, "/api/change_password", Guard::login, envelope, on(accounts, api_change_password), json, changes},
        {get_post, "/api/users", Guard::admin, server_error, on(accounts, api_users), none, reads},
        {post, "/api/user/add", Guard::admin, envelope, on(accounts, api_user_add), json, changes},
        {post, "/api/user/update", Guard::admin, envelope, on(accounts, api_user_update), json, changes},
        {post, "/api/user/delete", Guard::admin, envelope, on(accounts, api_user_delete), json, changes},
        {get_post, "/api/logs", Guard::admin, envelope, on(accounts, api_logs), json, reads},
        {get_post, "/api/logs/archive", Guard::admin, envelope, on(accounts, api_log_archive), json, reads},
        // A link the browser follows: the file is saved, an error shows as the envelope.
        {get, "/api/logs/export", Guard::admin, envelope, on(accounts, api_log_export), none, reads},
        {get_post, "/api/online_users", Guard::admin, server_error, on(accounts, api_online_users), none, reads},
        {post, "/api/kick_user", Guard::admin, envelope, on(accounts, api_kick_user), json, changes},
        // The download route tests the session itself: its refusals are HTML pages.
        {get, "/api/download", Guard::none, download_failure, on(catalogue, api_download), none, reads},
        // Zips of several installers, refused as a download is.
        {get, "/api/download_kit", Guard::none, download_failure, on(catalogue, api_download_kit), none, reads},
        {get, "/api/download_selection", Guard::none, download_failure, on(catalogue, api_download_selection), none,
         reads},
        {get_post, "/api/kits", Guard::login, envelope, on(catalogue, api_kits), none, reads},
        {post, "/api/kit_save", Guard::admin, envelope, on(catalogue, api_kit_save), json, changes},
        {post, "/api/kit_delete", Guard::admin, envelope, on(catalogue, api_kit_delete), json, changes},
        {post, "/api/kits_order", Guard::admin, envelope, on(catalogue, api_kits_order), json, changes},
        // What every page load asks for, sent gzip when large: a slow link feels each of them.
        {get_post, "/api/download_counts", Guard::login, envelope, compressed(on(catalogue, api_download_counts)), none,
         reads},
        {get_post, "/api/installer_facts", Guard::login, envelope, compressed(on(catalogue, api_installer_facts)), none,
         reads},
        {post, "/api/recompute_facts", Guard::admin, envelope, on(catalogue, api_recompute_facts), json, changes},
        {get, "/api/installer_icon", Guard::login, server_error, on(catalogue, api_installer_icon), none, reads},
        {get_post, "/api/download_history", Guard::admin, envelope, on(catalogue, api_download_history), json, reads},
        {post, "/api/save_local", Guard::admin, envelope, on(catalogue, api_save_local), document, changes},
        {post, "/api/read_local", Guard::login, envelope, compressed(on(catalogue, api_read_local)), json, reads},
        {get_post, "/api/get_data_path", Guard::none, server_error, on(core, api_get_data_path), none, reads},
        {get_post, "/api/refresh_sizes", Guard::admin, envelope, on(catalogue, api_refresh_sizes), none, changes},
        // The installer streams into a temporary file in data/; the disk is the only limit.
        {post, "/api/upload_installer", Guard::admin, upload_failure, on(catalogue, api_upload_installer),
         streamed_body(upload_body_sink(catalogue.paths, catalogue.background)), changes},
        // The resumable way (tus): each piece in its own PATCH, resumed after a cut or a restart.
        {{verb::options}, "/api/uploads/", Guard::admin, resumable_failure, on(catalogue, api_uploads_options), none,
         changes},
        {post, "/api/uploads/", Guard::admin, resumable_failure, on(catalogue, api_uploads_create), none, changes},
        {{verb::head}, "/api/uploads/", Guard::admin, resumable_failure, on(catalogue, api_upload_head), none, changes,
         /*prefix=*/true},
        {{verb::patch}, "/api/uploads/", Guard::admin, resumable_failure, on(catalogue, api_upload_patch),
         streamed_body(resumable_upload_body(catalogue)), changes, /*prefix=*/true},
        {{verb::delete_}, "/api/uploads/", Guard::admin, resumable_failure, on(catalogue, api_upload_delete), none,
         changes, /*prefix=*/true},
        {get, "/api/uploads/", Guard::admin, resumable_failure, on(catalogue, api_upload_result), none, changes,
         /*prefix=*/true},
        {{verb::options}, "/api/uploads/", Guard::admin, resumable_failure, on(catalogue, api_uploads_options), none,
         changes, /*prefix=*/true},
        {post, "/api/scan_folder", Guard::admin, envelope, on(catalogue, api_scan_folder), json, reads},
        {post, "/api/install_file", Guard::local_admin, envelope, on(desktop, api_install_file), json, changes},
        {post, "/api/transfer_file", Guard::local_admin, envelope, on(desktop, api_transfer_file), json, changes},
        {post, "/api/copy_file", Guard::local_admin, envelope, on(desktop, api_copy_file), json, changes},
        {post, "/api/delete_file", Guard::admin, envelope, on(catalogue, api_delete_file), json, changes},
        {post, "/api/forward_to_app", Guard::local_admin, envelope, on(desktop, api_forward_to_app), json, changes},
        {get_post, "/api/detect_optical_drives", Guard::local_admin, envelope, on(desktop, api_detect_optical_drives),
         none, reads},
        {post, "/api/burn_files", Guard::local_admin, envelope, on(desktop, api_burn_files), json, changes},
        {post, "/api/select_folder", Guard::local_admin, envelope, api_select_folder, json, reads},
        {post, "/api/select_installer_file", Guard::local_admin, envelope, api_select_installer_file, json, reads},
        {post, "/api/launch_app", Guard::local_admin, envelope, on(desktop, api_launch_app), json, changes},
        {post, "/api/open_in_explorer", Guard::local_admin, envelope, on(desktop, api_open_in_explorer), json, changes},
        {post, "/api/save_file", Guard::admin, save_file_failure, api_save_file, document, reads},
        {post, "/api/open_file", Guard::local_admin, envelope, api_open_file, open_file_body(), reads},
        // Administrators first, then only at the server: the local-admin guard tests both in that order.
        {post, "/api/change_data_dir", Guard::local_admin, envelope, api_change_data_dir, json, reads},
        // Administrators only: otherwise anyone on the LAN could stop the server.
        {get_post, "/api/shutdown", Guard::admin, server_error, on(core, api_shutdown), none, changes},
        {{verb::options}, "/api/", Guard::none, server_error, api_options, none, reads, /*prefix=*/true},
    };
}

}  // namespace kitbay
