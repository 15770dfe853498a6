/*
 * Builds the inputs of catalogue tests and waits for results that the server produces in the
 * background. An upload turns its parts into one multipart body with form_body and posts it as the
 * admin. fact_when_known polls over HTTP, while written_fact and temporary_files poll the data
 * directory itself. Each of these waits has a deadline, so a slow server delays a test and a stuck
 * one cannot hang it in the polling loop.
 */
#include "support/catalogue_fixture.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "server/system/utf8_path.h"

namespace kitbay::test {

ordered_json catalogue_of(const std::vector<std::string>& paths) {
    ordered_json software = ordered_json::array();
    int id = 1;
    // Ids follow the order of the paths: two paths get s1 and s2, and a repeated path gets an
    // entry of its own.
    for (const std::string& path : paths)
        software.push_back({{"id", "s" + std::to_string(id++)}, {"filePath", path}, {"name", "x"}});
    return {{"categories", ordered_json::array()}, {"software", software}};
}

ordered_json CatalogueFixture::fact_when_known(const std::string& path) {
    // The steady clock keeps the limit right even if the system time is changed during the wait.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        const ordered_json facts = admin->get("/api/installer_facts").json()["facts"];
        if (facts.contains(path)) return facts[path];
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return nullptr;
}

ordered_json CatalogueFixture::written_fact(const std::string& path) const {
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < give_up) {
        try {
            const ordered_json document = data_json("installer_facts.json");
            if (document.contains(path)) return document[path];
        } catch (const std::exception&) {
            // Not there yet, or held for a moment while it is replaced.
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return nullptr;
}

std::string form_body(const std::vector<FormPart>& parts) {
    std::string body;
    for (const FormPart& part : parts) {
        // The delimiter is two dashes plus the boundary, which itself starts with four, so the
        // line begins with six.
        body += "--" + form_boundary + "\r\nContent-Disposition: form-data; name=\"" + part.name + "\"";
        if (part.file_name) {
            // A quoted string: a backslash stands for itself only when doubled.
            std::string quoted;
            for (char c : *part.file_name) quoted += c == '\\' ? std::string("\\\\") : std::string(1, c);
            body += "; filename=\"" + quoted + "\"\r\nContent-Type: application/octet-stream";
        }
        // The empty line ends the part's headers. The line break after the content belongs to the
        // next delimiter and not to the content.
        body += "\r\n\r\n" + part.content + "\r\n";
    }
    return body + "--" + form_boundary + "--\r\n";
}

std::vector<std::string> names_in(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    // The error_code overloads keep a missing folder from throwing: the loop does not start and
    // the result is empty. An error during the walk ends it with the names found so far.
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        names.push_back(path_to_utf8(it->path().filename()));
    std::sort(names.begin(), names.end());
    return names;
}

std::string CatalogueFixture::server_data_path(const std::string& name) {
    if (data_dir_.empty()) data_dir_ = admin->get("/api/get_data_path").json()["data_dir"].get<std::string>();
    const char separator = data_dir_.find('\\') != std::string::npos ? '\\' : '/';
    std::string path = data_dir_ + separator;
    for (char c : name) path += c == '/' ? separator : c;
    return path;
}

HttpResult CatalogueFixture::upload(const std::vector<FormPart>& parts) {
    // The header must name the same boundary that form_body wrote, or the server cannot split the
    // parts.
    return admin->request(http::verb::post, "/api/upload_installer",
                          {form_body(parts), "multipart/form-data; boundary=" + form_boundary, {}});
}

std::vector<std::string> CatalogueFixture::temporary_files() const {
    const auto found_now = [this] {
        std::vector<std::string> found;
        for (const std::string& name : names_in(server->data_dir()))
            if (name.rfind(".kitbay-tmp-", 0) == 0) found.push_back(name);
        return found;
    };
    // The facts document is written on a worker after the answer: its
    // temporary file may be there for a moment. One left behind stays.
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // The first look comes before any sleep, so a clean folder returns at once; a file that stays
    // is returned after the five seconds.
    std::vector<std::string> found = found_now();
    while (!found.empty() && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        found = found_now();
    }
    return found;
}

}  // namespace kitbay::test
