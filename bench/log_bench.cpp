// The cost of the operation log at its full length: microseconds per logged
// action (add_log) and per page of /api/logs, wall time and this process's
// CPU time. Built only on request: cmake --build <dir> --target log_bench.
#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>

#include "accounts/operation_log.h"
#include "accounts/routes.h"
#include "server/files/json_document.h"

namespace {

using namespace kitbay;

// Mean microseconds per call; wall time also counts any waiting for the disk, which CPU time
// leaves out.
struct Cost {
    double wall_us;
    double cpu_us;
};

// Times the whole loop with one pair of readings per clock and divides by `calls`, so that the
// cost of reading the clocks is spread over every call. `calls` must be at least 1.
Cost cost_per_call(int calls, const std::function<void()>& call) {
    const auto wall_start = std::chrono::steady_clock::now();
    const std::clock_t cpu_start = std::clock();
    for (int i = 0; i < calls; ++i) call();
    const std::clock_t cpu_end = std::clock();
    const auto wall_end = std::chrono::steady_clock::now();
    const double wall = std::chrono::duration<double, std::micro>(wall_end - wall_start).count();
    // Ticks to microseconds: at 1000000 ticks a second, 4000 ticks are 4000 us, or 20 us per call
    // over 200 calls.
    const double cpu = 1e6 * static_cast<double>(cpu_end - cpu_start) / CLOCKS_PER_SEC;
    return {wall / calls, cpu / calls};
}

void print_cost(const char* what, const Cost& cost) {
    std::printf("%-28s %10.1f us wall %10.1f us cpu\n", what, cost.wall_us, cost.cpu_us);
}

// Entries that differ only in the number within `detail`, as many as max_log_entries.
ordered_json full_log() {
    ordered_json entries = ordered_json::array();
    for (std::size_t i = 0; i < max_log_entries; ++i)
        entries.push_back({{"time", "2024-05-01 10:00:00"}, {"username", "管理员"}, {"ip", "192.168.1.20"},
                           {"action", "download"}, {"detail", "下载文件: 办公软件安装包-" + std::to_string(i) + ".exe"}});
    return entries;
}

}  // namespace

int main(int argc, char** argv) {
    const int calls = argc > 1 ? std::stoi(argv[1]) : 200;
    // The clock's count in the name keeps one run's folder apart from another's.
    const auto folder = std::filesystem::temp_directory_path() /
                        ("kitbay-log-bench-" + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count()));
    std::filesystem::create_directories(folder);

    Accounts accounts;
    accounts.paths = app_paths_in(folder.u8string());
    // Written before anything is measured, so that the first add_log already meets a full log.
    write_json_document(accounts.paths, "operation_logs.json", full_log());

    StringRequest request{http::verb::get, "/api/logs?page=3&page_size=50", 11};
    RequestContext ctx{request, "192.168.1.20"};

    print_cost("add_log at 2000 entries", cost_per_call(calls, [&] { accounts.record(ctx, "download", "下载文件: setup.exe", "管理员"); }));
    print_cost("/api/logs page at 2000", cost_per_call(calls, [&] { api_logs(accounts, ctx); }));
    // The cost when every request finds the file changed (a hand edit each time).
    print_cost("load_logs, file re-read", cost_per_call(calls / 10 + 1, [&] {
                   // Forgetting first makes load_logs read the file in each round: 21 rounds for
                   // 200 calls, and still one for fewer than 10.
                   accounts.operation_log.forget();
                   load_logs(accounts.paths, accounts.operation_log);
               }));
    // Shows the length the log ended with, to confirm what the costs were measured on.
    std::printf("log entries: %zu\n", load_logs(accounts.paths, accounts.operation_log).size());

    std::filesystem::remove_all(folder);
    return 0;
}
