#include <libmsi.h>

#include <mutex>

#include "catalogue/msi_facts.h"

namespace kitbay {
namespace {

// Each GLib object released once, however the reading ends.
template <class T>
struct Unref {
    T* object = nullptr;
    ~Unref() {
        if (object) g_object_unref(object);
    }
};

struct ErrorSlot {
    GError* error = nullptr;
    ~ErrorSlot() { g_clear_error(&error); }
    GError** operator&() {
        g_clear_error(&error);
        return &error;
    }
};

// The library reports every file it cannot open as a warning on the
// console; a catalogue holds many files that are no packages, and the answer
// already says so.
void quiet_library_warnings() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
    });
}

std::string record_text(LibmsiRecord* record, guint field) {
    gchar* text = libmsi_record_get_string(record, field);
    std::string value = text ? text : "";
    g_free(text);
    return value;
}

}  // namespace

std::optional<MsiFacts> read_msi_facts(const std::string& utf8_path) {
    quiet_library_warnings();
    ErrorSlot error;
    Unref<LibmsiDatabase> database{libmsi_database_new(utf8_path.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error)};
    if (!database.object) return std::nullopt;
    Unref<LibmsiQuery> query{libmsi_query_new(database.object, "SELECT `Property`, `Value` FROM `Property`", &error)};
    if (!query.object || !libmsi_query_execute(query.object, nullptr, &error)) return std::nullopt;
    MsiFacts facts;
    while (true) {
        Unref<LibmsiRecord> record{libmsi_query_fetch(query.object, &error)};
        if (!record.object) break;
        const std::string name = record_text(record.object, 1);
        if (name == "ProductName") facts.product_name = record_text(record.object, 2);
        if (name == "ProductVersion") facts.product_version = record_text(record.object, 2);
        if (name == "Manufacturer") facts.manufacturer = record_text(record.object, 2);
    }
    libmsi_query_close(query.object, &error);
    return facts;
}

}  // namespace kitbay
