// /api/installer_icon: the icon a catalogued Windows program carries, as an
// .ico file browsers show. Read from the program on a worker (it may lie on
// a share), revalidated by an entity tag of the program's size and time, and
// held once for all the connections sending it.
#include <atomic>
#include <optional>

#include "catalogue/installer/installer_details.h"
#include "catalogue/installer/shared_icons.h"
#include "catalogue/routes.h"
#include "server/http/conditional_request.h"
#include "server/http/responses.h"
#include "server/system/open_file.h"

namespace kitbay {
namespace {

StringResponse no_icon() { return server_answer(http::status::not_found); }

// The icons being sent already take what the server gives them: a card
// shows its placeholder, the next visit its icon.
StringResponse busy() {
    StringResponse busy = server_answer(http::status::service_unavailable);
    busy.set(http::field::retry_after, "5");
    return busy;
}

StringResponse unchanged_icon(const std::string& etag) {
    StringResponse unchanged{http::status::not_modified, 11};
    unchanged.set(http::field::etag, etag);
    unchanged.set(http::field::cache_control, "no-cache");
    return unchanged;
}

}  // namespace

Response api_installer_icon(Catalogue& catalogue, RequestContext& ctx) {
    const std::string path = ctx.query("path").value_or("");
    if (path.empty()) return no_icon();
    std::optional<std::string> if_none_match;
    if (auto header = ctx.request[http::field::if_none_match]; !header.empty()) if_none_match = std::string(header);
    return DeferredResponse{[path, if_none_match, icons = catalogue.icons, offered = catalogue.offered,
                             paths = catalogue.paths](const std::atomic<bool>&) -> Response {
        if (!offered->offers(paths, path)) return no_icon();
        std::optional<OpenFile> file = OpenFile::open_regular(path);
        if (!file) return no_icon();
        const std::string etag = make_etag(file->size(), file->modified_ns());
        FileRequestHeaders headers;
        headers.if_none_match = if_none_match;
        const bool unchanged = decide_file_answer(headers, 0, etag, 0).kind == FileDecision::Kind::not_modified;
        // Our tag names the icon served for this very file; "*" only claims
        // there is an icon, which the program itself must tell.
        if (unchanged && !matches_any_representation(*if_none_match)) return unchanged_icon(etag);
        const SharedIcons::Found found = icons->icon(path, etag, [&]() -> std::optional<std::string> {
            std::optional<PeFacts> facts = read_program_facts(*file);
            if (!facts) return std::nullopt;
            return std::move(facts->icon);
        });
        if (found.busy) return busy();
        if (!found.icon) return no_icon();
        if (unchanged) return unchanged_icon(etag);
        SharedResponse icon{http::response_header<>{}, found.icon};
        icon.header.result(http::status::ok);
        icon.header.version(11);
        icon.header.set(http::field::content_type, "image/x-icon");
        icon.header.set(http::field::etag, etag);
        // Asked again each time, answered 304 while the program is unchanged.
        icon.header.set(http::field::cache_control, "no-cache");
        return icon;
    }};
}

}  // namespace kitbay
