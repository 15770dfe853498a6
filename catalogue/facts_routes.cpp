#include "catalogue/routes.h"

#include <optional>

#include "catalogue/fact_computation.h"
#include "server/http/body_fields.h"
#include "server/http/json_body.h"
#include "server/http/responses.h"

namespace kitbay {

// Every fact, or with ?path= only that file's (none while it is being computed).
Response api_installer_facts(Catalogue& catalogue, RequestContext& ctx) {
    if (const std::optional<std::string> path = ctx.query("path")) {
        ordered_json data;
        data["success"] = true;
        data["facts"] = ordered_json::object();
        if (const InstallerFact* fact = catalogue.facts.find(*path)) data["facts"][*path] = fact_members(*fact);
        return json_resp(data);
    }
    // Every page asks for all of them: joined from the facts' texts, not laid out anew.
    std::string text = "{\"success\": true, \"facts\": ";
    catalogue.facts.append_answer_text(text);
    text += '}';
    return json_text_resp(std::move(text));
}

Response api_recompute_facts(Catalogue& catalogue, RequestContext& ctx) {
    const std::string path = text_unless_empty(read_json_body(ctx), "path");
    catalogue.facts.forget(catalogue.paths, path);
    compute_missing_facts(catalogue);
    return message_answer(true, "已开始重新计算");
}

}  // namespace kitbay
