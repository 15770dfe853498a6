// fuzz-sources: catalogue/installer/msi_facts_posix.cpp server/system/open_file.cpp server/system/open_file_posix.cpp server/text/unicode_text.cpp
// fuzz-libs: -ldl
// fuzz-pkg-config: libmsi-1.0
// fuzz-seeds: tests/fixtures/make_msi.sh
// fuzz-expects-crashes: HttpDamagedPackages.AScanOfThemAllAnswers
// The MSI reader against arbitrary bytes as a package on disk, read through
// Debian's libmsi as the server reads it. Expected to crash, inside libmsi,
// within seconds: the library is not ours and trusts a package's tables and
// chains, so what matters is that the server runs such reads where a crash
// costs one file, not the server. What it gives when it does not crash must
// be well-formed UTF-8.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include "catalogue/installer/msi_facts.h"
#include "server/text/unicode_text.h"

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// One package file for the whole run, rewritten for each input and removed
// at exit, also when the sanitizers end the run on a crash.
struct PackageFile {
    std::string path = (std::filesystem::temp_directory_path() / "msi_facts_fuzz_XXXXXX.msi").string();
    int fd = -1;
    PackageFile() {
        fd = ::mkstemps(path.data(), 4);
        require(fd >= 0, "no temporary package file");
        __sanitizer_set_death_callback(remove_at_death);
    }
    ~PackageFile() {
        ::close(fd);
        ::unlink(path.c_str());
    }
    static void remove_at_death();
    void hold(const std::uint8_t* data, std::size_t size) {
        require(::ftruncate(fd, 0) == 0, "the package file cannot be emptied");
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = ::pwrite(fd, data + done, size - done, static_cast<off_t>(done));
            require(n > 0, "the package file cannot be written");
            done += static_cast<std::size_t>(n);
        }
    }
};

PackageFile& package() {
    static PackageFile file;
    return file;
}

void PackageFile::remove_at_death() { ::unlink(package().path.c_str()); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    package().hold(data, size);
    if (const auto facts = kitbay::read_msi_facts(package().path)) {
        for (const std::string* text : {&facts->product_name, &facts->product_version, &facts->manufacturer}) {
            require(kitbay::is_well_formed_utf8(*text), "a property text is not UTF-8");
        }
    }
    return 0;
}
