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

#include <unistd.h>

#include "catalogue/installer/msi_facts.h"
#include "server/text/unicode_text.h"

namespace {

void require(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

// One package file for the whole run, rewritten for each input. It is
// unlinked at once and read through /proc/self/fd, as the server hands
// packages to libmsi: nothing is left behind when a crash ends the run, and
// libFuzzer's own death callback, which writes the crashing input, stays.
struct PackageFile {
    std::string path;
    int fd = -1;
    PackageFile() {
        std::string name = (std::filesystem::temp_directory_path() / "msi_facts_fuzz_XXXXXX.msi").string();
        fd = ::mkstemps(name.data(), 4);
        require(fd >= 0, "no temporary package file");
        ::unlink(name.c_str());
        path = "/proc/self/fd/" + std::to_string(fd);
    }
    ~PackageFile() { ::close(fd); }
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
