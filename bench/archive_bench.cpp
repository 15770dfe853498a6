// The cost of reading the log's archive: milliseconds per page of a search
// over a year of archived entries (bench/make_log.py --archive writes one),
// wall time and this process's CPU time, and the process's peak memory after
// them all (Linux). Built only on request:
// cmake --build <dir> --target archive_bench; run with the data directory.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "accounts/archive_index.h"
#include "accounts/log_archive.h"

namespace {

using namespace kitbay;

using PageRead = std::function<std::uint64_t(std::uint64_t page)>;

void measure(const char* what, const PageRead& read, std::uint64_t page, int runs) {
    std::uint64_t total = 0;
    const auto wall_start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    for (int i = 0; i < runs; ++i) total = read(page);
    const double cpu_ms = 1e3 * static_cast<double>(std::clock() - cpu_start) / CLOCKS_PER_SEC / runs;
    const double wall_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall_start).count() / runs;
    std::printf("%-40s %8.1f ms wall %8.1f ms cpu  (%llu selected)\n", what, wall_ms, cpu_ms,
                static_cast<unsigned long long>(total));
}

void measure(const char* what, const std::filesystem::path& data_dir, const ArchiveQuery& query, std::uint64_t page,
             int runs) {
    measure(what, [&](std::uint64_t p) { return read_archive_page(data_dir, query, p, 50).total; }, page, runs);
}

// The peak resident memory the kernel reports (VmHWM), or "" where there is no /proc.
std::string peak_memory() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);)
        if (line.rfind("VmHWM:", 0) == 0) return line.substr(6);
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: archive_bench <data directory> [runs]\n");
        return 2;
    }
    const std::filesystem::path data_dir = std::filesystem::u8path(argv[1]);
    const int runs = argc > 2 ? std::stoi(argv[2]) : 10;
    ArchiveQuery everything;
    ArchiveQuery text;
    text.text = "USER7";
    ArchiveQuery user;
    user.username = "user7";
    user.action = "login";
    ArchiveQuery month;
    month.from = "2025-06-01";
    month.to = "2025-06-30";
    measure("first page, no filter", data_dir, everything, 1, runs);
    measure("last page, no filter", data_dir, everything, 2000, runs);
    // The server's own way with no filter: the index, made at the first page
    // and then only brought up to date.
    ArchiveIndex index;
    const PageRead indexed = [&](std::uint64_t p) { return index.page(data_dir, p, 50).total; };
    measure("no filter, the index made", indexed, 1, 1);
    measure("first page, no filter, indexed", indexed, 1, runs);
    measure("middle page, no filter, indexed", indexed, 10000, runs);
    measure("last page, no filter, indexed", indexed, 20000, runs);
    measure("first page, text anywhere", data_dir, text, 1, runs);
    measure("first page, user and operation", data_dir, user, 1, runs);
    measure("first page, one month", data_dir, month, 1, runs);
    const std::string peak = peak_memory();
    std::printf("peak memory %s\n", peak.empty() ? " not known here" : peak.c_str());
    return 0;
}
