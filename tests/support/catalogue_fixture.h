#pragma once
// The accounts fixture with what catalogue tests add: paths as the server
// names them (a Windows program under Wine says Z:\...), multipart forms,
// and the files a request may have left in the data directory.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/accounts_fixture.h"

namespace kitbay::test {

// One part of a multipart form: a file when it has a file name.
struct FormPart {
    std::string name;
    std::optional<std::string> file_name;
    std::string content;
};

inline const std::string form_boundary = "----kitbay-form-boundary-7d1f";

// The body of a multipart/form-data request with form_boundary.
std::string form_body(const std::vector<FormPart>& parts);

// A catalogue document of these paths, an entry each, in order.
ordered_json catalogue_of(const std::vector<std::string>& paths);

// The names in a folder, sorted; empty when there is no folder.
std::vector<std::string> names_in(const std::filesystem::path& folder);

class CatalogueFixture : public AccountsFixture {
protected:
    // `name` inside the data directory, as the server writes paths.
    std::string server_data_path(const std::string& name);

    // The file's fact once the server recorded it (facts are computed in the
    // background); null when none came within a generous while.
    ordered_json fact_when_known(const std::string& path);

    // The facts document's fact of the path once a worker wrote it there
    // (with what the answers leave out); null when none came within a generous while.
    ordered_json written_fact(const std::string& path) const;

    // Posts the form to /api/upload_installer as the admin.
    HttpResult upload(const std::vector<FormPart>& parts);

    std::filesystem::path uploads() const { return server->data_dir() / "uploads"; }

    // The server's temporary files in the data directory once the writes
    // under way are done: only an unfinished upload could leave one.
    std::vector<std::string> temporary_files() const;

private:
    std::string data_dir_;
};

}  // namespace kitbay::test
