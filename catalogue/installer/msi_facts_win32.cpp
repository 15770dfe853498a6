/*
 * Reads three properties from a package's Property table through msi.dll: it opens the database
 * read-only, runs a query over the table and takes the rows one by one. The MsiHandle guards close
 * in reverse order of opening, so the view goes before its database. Texts arrive as UTF-16 and
 * leave as UTF-8.
 */
#include <windows.h>
// After windows.h, which they need.
#include <msi.h>
#include <msiquery.h>

#include <string>

#include "catalogue/installer/msi_facts.h"
#include "server/system/wide_text.h"

namespace kitbay {
namespace {

// An installer handle, closed once, however the reading ends.
struct MsiHandle {
    MSIHANDLE handle = 0;
    ~MsiHandle() {
        if (handle) ::MsiCloseHandle(handle);
    }
};

std::string record_text(MSIHANDLE record, UINT field) {
    // The first call offers no room and only learns the length, which leaves out the terminator.
    // For 11 characters, size becomes 11, the buffer gets 12 units, and capacity comes back as 11,
    // so the resize drops the NUL.
    DWORD size = 0;
    wchar_t none[1] = {};
    if (::MsiRecordGetStringW(record, field, none, &size) != ERROR_MORE_DATA && size == 0) return {};
    std::wstring text(size + 1, L'\0');
    DWORD capacity = size + 1;
    if (::MsiRecordGetStringW(record, field, text.data(), &capacity) != ERROR_SUCCESS) return {};
    text.resize(capacity);
    return utf8_from_wide(text);
}

}  // namespace

std::optional<MsiFacts> read_msi_facts(const std::string& utf8_path) {
    MsiHandle database;
    if (::MsiOpenDatabaseW(wide_from_utf8(utf8_path).c_str(), MSIDBOPEN_READONLY, &database.handle) != ERROR_SUCCESS)
        return std::nullopt;
    MsiHandle view;
    if (::MsiDatabaseOpenViewW(database.handle, L"SELECT `Property`, `Value` FROM `Property`", &view.handle) !=
            ERROR_SUCCESS ||
        ::MsiViewExecute(view.handle, 0) != ERROR_SUCCESS)
        return std::nullopt;
    MsiFacts facts;
    while (true) {
        MsiHandle record;
        // The end of the rows and a failed fetch both end the loop, and what was read so far is
        // kept.
        if (::MsiViewFetch(view.handle, &record.handle) != ERROR_SUCCESS) break;
        const std::string name = record_text(record.handle, 1);
        if (name == "ProductName") facts.product_name = record_text(record.handle, 2);
        if (name == "ProductVersion") facts.product_version = record_text(record.handle, 2);
        if (name == "Manufacturer") facts.manufacturer = record_text(record.handle, 2);
    }
    return facts;
}

}  // namespace kitbay
