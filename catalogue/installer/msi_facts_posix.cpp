// libmsi is loaded when the first package is read, not when the server
// starts: with GLib, GIO, libxml2 and ICU behind it, it would add some 3 MiB
// to every server, most of which never sees an .msi file. Its types come
// from its header; its functions are looked up once.
#include <dlfcn.h>
#include <libmsi.h>

#include <unistd.h>

#include <mutex>
#include <optional>
#include <string>

#include "catalogue/installer/msi_facts.h"
#include "server/system/open_file.h"

namespace kitbay {
namespace {

struct Library {
    bool loaded = false;
    decltype(&libmsi_database_new) database_new = nullptr;
    decltype(&libmsi_query_new) query_new = nullptr;
    decltype(&libmsi_query_execute) query_execute = nullptr;
    decltype(&libmsi_query_fetch) query_fetch = nullptr;
    decltype(&libmsi_query_close) query_close = nullptr;
    decltype(&libmsi_record_get_string) record_get_string = nullptr;
    decltype(&g_object_unref) object_unref = nullptr;
    decltype(&g_error_free) error_free = nullptr;
    decltype(&g_free) free = nullptr;
    decltype(&g_log_set_default_handler) log_set_default_handler = nullptr;
};

template <class F>
bool look_up(void* handle, const char* name, F& function) {
    function = reinterpret_cast<F>(dlsym(handle, name));
    return function != nullptr;
}

// Nothing when the library is not installed: packages then have no facts.
const Library& library() {
    static Library found;
    static std::once_flag once;
    std::call_once(once, [] {
        // Kept loaded for the life of the process, as a linked library would be.
        void* handle = dlopen("libmsi.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!handle) return;
        Library l;
        l.loaded = look_up(handle, "libmsi_database_new", l.database_new) &&
                   look_up(handle, "libmsi_query_new", l.query_new) &&
                   look_up(handle, "libmsi_query_execute", l.query_execute) &&
                   look_up(handle, "libmsi_query_fetch", l.query_fetch) &&
                   look_up(handle, "libmsi_query_close", l.query_close) &&
                   look_up(handle, "libmsi_record_get_string", l.record_get_string) &&
                   look_up(handle, "g_object_unref", l.object_unref) && look_up(handle, "g_error_free", l.error_free) &&
                   look_up(handle, "g_free", l.free) &&
                   look_up(handle, "g_log_set_default_handler", l.log_set_default_handler);
        if (!l.loaded) return;
        // The library reports every file it cannot open as a warning on the
        // console; a catalogue holds many files that are no packages, and
        // the answer already says so.
        l.log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
        found = l;
    });
    return found;
}

// Each GLib object released once, however the reading ends.
template <class T>
struct Unref {
    const Library& lib;
    T* object = nullptr;
    ~Unref() {
        if (object) lib.object_unref(object);
    }
};

struct ErrorSlot {
    const Library& lib;
    GError* error = nullptr;
    ~ErrorSlot() { clear(); }
    void clear() {
        if (error) lib.error_free(error);
        error = nullptr;
    }
    GError** operator&() {
        clear();
        return &error;
    }
};

std::string record_text(const Library& lib, LibmsiRecord* record, guint field) {
    gchar* text = lib.record_get_string(record, field);
    std::string value = text ? text : "";
    lib.free(text);
    return value;
}

}  // namespace

std::optional<MsiFacts> read_msi_facts(const std::string& utf8_path) {
    const Library& lib = library();
    if (!lib.loaded) return std::nullopt;
    // The library opens what it is given by name and would wait for ever on a
    // named pipe called setup.msi: it gets the regular file opened here,
    // through the name the kernel gives that very descriptor.
    const std::optional<OpenFile> file = OpenFile::open_regular(utf8_path);
    if (!file) return std::nullopt;
    std::string opened = "/proc/self/fd/" + std::to_string(file->native());
    if (::access(opened.c_str(), R_OK) != 0) opened = utf8_path;  // no /proc: the name, checked a moment ago
    ErrorSlot error{lib};
    Unref<LibmsiDatabase> database{lib, lib.database_new(opened.c_str(), LIBMSI_DB_FLAGS_READONLY, nullptr, &error)};
    if (!database.object) return std::nullopt;
    Unref<LibmsiQuery> query{lib,
                             lib.query_new(database.object, "SELECT `Property`, `Value` FROM `Property`", &error)};
    if (!query.object || !lib.query_execute(query.object, nullptr, &error)) return std::nullopt;
    MsiFacts facts;
    while (true) {
        Unref<LibmsiRecord> record{lib, lib.query_fetch(query.object, &error)};
        if (!record.object) break;
        const std::string name = record_text(lib, record.object, 1);
        if (name == "ProductName") facts.product_name = record_text(lib, record.object, 2);
        if (name == "ProductVersion") facts.product_version = record_text(lib, record.object, 2);
        if (name == "Manufacturer") facts.manufacturer = record_text(lib, record.object, 2);
    }
    lib.query_close(query.object, &error);
    return facts;
}

}  // namespace kitbay
