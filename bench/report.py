#!/usr/bin/env python3
"""Prints the benchmark's one table from the key=value lines run.sh collected:
our figure, nginx's beside it, the target and whether it was met. A figure
measured in every round is the median of the rounds, with the lowest and the
highest in brackets; targets are judged on the medians."""
import statistics
import sys


def read_results(path):
    results = {}
    with open(path) as lines:
        for line in lines:
            key, _, value = line.strip().partition("=")
            if key:
                results[key] = value
    return results


def as_number(value):
    try:
        return float(value)
    except (TypeError, ValueError):
        return None


class Table:
    def __init__(self, results):
        self.results = results
        self.rounds = int(results.get("rounds", "1"))
        self.rows = []

    def series(self, pattern):
        """The numbers of a key measured in every round: pattern holds {r}, or is a plain key."""
        keys = [pattern.format(r=r) for r in range(1, self.rounds + 1)] if "{r}" in pattern else [pattern]
        return [v for v in (as_number(self.results.get(k)) for k in keys) if v is not None]

    def number(self, pattern):
        values = self.series(pattern)
        return statistics.median(values) if values else None

    def shown(self, pattern, digits):
        if pattern is None:
            return "-"
        values = self.series(pattern)
        if not values:
            return self.results.get(pattern, "-") or "-"
        text = f"{statistics.median(values):.{digits}f}"
        if len(values) > 1:
            text += f" ({min(values):.{digits}f}-{max(values):.{digits}f})"
        return text

    def row(self, measure, ours, theirs=None, digits=1, target="-", met=None):
        """`met` is None when the target cannot be judged (a figure missing), else True or False."""
        result = "-" if target == "-" else ("n/a" if met is None else ("pass" if met else "FAIL"))
        self.rows.append([measure, self.shown(ours, digits), self.shown(theirs, digits), target, result])

    def compare(self, ours, theirs, test):
        a, b = self.number(ours), self.number(theirs)
        return None if a is None or b is None else test(a, b)

    def at_most(self, key, limit):
        value = self.number(key)
        return None if value is None else value <= limit

    def print(self):
        header = ["Measure", "Kitbay", "nginx", "Target", "Result"]
        widths = [max(len(r[i]) for r in [header, *self.rows]) for i in range(len(header))]

        def line(cells):
            return "| " + " | ".join(c.ljust(w) for c, w in zip(cells, widths)) + " |"

        print(line(header))
        print("|" + "|".join("-" * (w + 2) for w in widths) + "|")
        for r in self.rows:
            print(line(r))


def main():
    t = Table(read_results(sys.argv[1]))
    big, part = t.results.get("big_mib", "1024"), t.results.get("part_mib", "256")
    big_name = "1 GiB" if big == "1024" else f"{big} MiB"
    at_least = lambda share: (lambda a, b: a >= share * b)  # noqa: E731
    at_most = lambda share: (lambda a, b: a <= share * b)  # noqa: E731

    t.row(f"{big_name} download, MB/s", "kb_r{r}_dl_mbs", "ng_r{r}_dl_mbs", 0, ">= 0.95x nginx",
          t.compare("kb_r{r}_dl_mbs", "ng_r{r}_dl_mbs", at_least(0.95)))
    t.row(f"{big_name} download, server CPU s/GiB", "kb_r{r}_dl_cpu", "ng_r{r}_dl_cpu", 3, "<= 1.5x nginx",
          t.compare("kb_r{r}_dl_cpu", "ng_r{r}_dl_cpu", at_most(1.5)))
    t.row(f"8 parallel {part} MiB downloads, each logged, total MB/s", "kb_r{r}_par_mbs", "ng_r{r}_par_mbs", 0,
          ">= 1.0x nginx", t.compare("kb_r{r}_par_mbs", "ng_r{r}_par_mbs", at_least(1.0)))
    t.row(f"8 parallel {part} MiB downloads, total MB/s (nginx: 2 workers)", "kb_r{r}_par_mbs", "ng2_r{r}_par_mbs", 0)
    t.row(f"8 parallel {part} MiB ranges continuing a logged download (no entry), total MB/s", "kb_r{r}_ranges_mbs",
          None, 0)
    # Round by round: both measured on the same server, one after the other.
    for r in range(1, t.rounds + 1):
        logged, ranges = t.number(f"kb_r{r}_par_mbs"), t.number(f"kb_r{r}_ranges_mbs")
        if logged is not None and ranges:
            t.results[f"kb_par_vs_ranges_r{r}"] = str(logged / ranges)
    share = t.number("kb_par_vs_ranges_r{r}")
    t.row("8 parallel logged downloads against those ranges, share", "kb_par_vs_ranges_r{r}", None, 2, ">= 0.95x",
          None if share is None else share >= 0.95)
    t.row("Logged downloads of a 200-byte file, 32 connections, answers/s (nginx: the file, 32 connections, 2 workers)",
          "kb_dl_small_r{r}_rps", "ng2_small_r{r}_rps", 0, ">= 5000",
          None if t.number("kb_dl_small_r{r}_rps") is None else t.number("kb_dl_small_r{r}_rps") >= 5000)
    idle_probe = t.number("kb_info_probe_idle_r{r}_p99")
    t.row("/api/info p99 ms during those downloads (the benchmark's probe)", "kb_dl_small_r{r}_info_p99", None, 2,
          "<= 2x idle" + ("" if idle_probe is None else f" ({2 * idle_probe:.2f})"),
          t.compare("kb_dl_small_r{r}_info_p99", "kb_info_probe_idle_r{r}_p99", at_most(2)))
    t.row("The same downloads paced, each connection 6 ms after its answer, answers/s", "kb_dl_paced_r{r}_rps", None, 0)
    t.row("/api/info p99 ms during the paced downloads (the benchmark's probe)", "kb_dl_paced_r{r}_info_p99", None, 2,
          "<= 2x idle" + ("" if idle_probe is None else f" ({2 * idle_probe:.2f})"),
          t.compare("kb_dl_paced_r{r}_info_p99", "kb_info_probe_idle_r{r}_p99", at_most(2)))
    # Uploads are held against nginx's PUT when it ran, else against the disk's own write.
    by_nginx = t.number("ng_r{r}_up_mbs") is not None
    up_base = "ng_r{r}_up_mbs" if by_nginx else "disk_mbs"
    t.row(f"{big_name} upload, MB/s (nginx: " + ("PUT" if by_nginx else "the disk's write") + ")", "kb_r{r}_up_mbs",
          up_base, 0, ">= 0.9x " + ("nginx" if by_nginx else "disk"),
          t.compare("kb_r{r}_up_mbs", up_base, at_least(0.9)))
    t.row(f"{big_name} upload, server CPU s/GiB (nginx: PUT)", "kb_r{r}_up_cpu", "ng_r{r}_up_cpu", 3,
          "<= 1.25x nginx", t.compare("kb_r{r}_up_cpu", "ng_r{r}_up_cpu", at_most(1.25)))
    t.row("4 GiB upload, MB/s", "kb_up4_mbs", None, 0)
    t.row("4 GiB resumable upload (PATCHes of 64 MiB, each made durable), MB/s", "kb_tus4_mbs", None, 0,
          ">= 0.9x the form upload", t.compare("kb_tus4_mbs", "kb_up4_mbs", at_least(0.9)))

    t.row("/api/info answers/s, default route (nginx: 200-byte file)", "kb_info_idle_r{r}_rps", "ng_small_r{r}_rps",
          0, ">= 0.8x nginx", t.compare("kb_info_idle_r{r}_rps", "ng_small_r{r}_rps", at_least(0.8)))
    t.row("/api/info answers/s, no default route (nginx: 200-byte file)", "kb_info_noroute_r{r}_rps",
          "ng_small_noroute_r{r}_rps", 0, ">= 0.8x nginx",
          t.compare("kb_info_noroute_r{r}_rps", "ng_small_noroute_r{r}_rps", at_least(0.8)))
    t.row("/api/info p99 ms idle (nginx: 200-byte file)", "kb_info_idle_r{r}_p99", "ng_small_r{r}_p99", 2)
    t.row("/api/info answers/s during 8 downloads (nginx: 200-byte file)", "kb_info_busy_r{r}_rps",
          "ng_small_busy_r{r}_rps", 0)
    t.row("/api/info p99 ms during 8 downloads (nginx: 200-byte file)", "kb_info_busy_r{r}_p99",
          "ng_small_busy_r{r}_p99", 2, "<= nginx's",
          t.compare("kb_info_busy_r{r}_p99", "ng_small_busy_r{r}_p99", at_most(1)))

    worst = t.results.get("json_worst_body", "-")
    t.row(f"Worst 1 MiB JSON body to /api/change_password, signed in ({worst}), server CPU ms", "json_worst_ms",
          None, 1, "<= 50 ms",
          t.at_most("json_worst_ms", 50))
    quiet_p99 = t.number("kb_info_quiet_p99")
    t.row("/api/info p99 ms idle (4 connections, the benchmark's probe)", "kb_info_quiet_p99", None, 2)
    t.row("/api/info p99 ms while such bodies arrive back to back (same probe)", "kb_info_json_p99", None, 2,
          "<= 2x idle" + ("" if quiet_p99 is None else f" ({2 * quiet_p99:.2f})"),
          t.compare("kb_info_json_p99", "kb_info_quiet_p99", at_most(2)))
    t.row("/api/info slowest ms while such bodies arrive back to back", "kb_info_json_max", None, 2)
    t.row("2 MB /api/save_local while 2 clients add accounts, wall ms (median)", "save_wall", None, 0)
    t.row("2 MB /api/save_local while 2 clients add accounts, wall ms (slowest)", "save_wall_max", None, 0,
          "<= 1000 ms", False if t.results.get("save_wall_max") == "timeout" else t.at_most("save_wall_max", 1000))

    for key, phase in [("hwm_start", "after start"),
                       ("hwm_length", "after 8 x 63 MiB login bodies, Content-Length"),
                       ("hwm_chunked", "after 8 x 63 MiB login bodies, chunked"),
                       ("hwm_flood", "after 1820 failed logins of 4 KiB names from 182 addresses"),
                       ("hwm_rounds_r{r}", "after a round of downloads and uploads"),
                       ("hwm_json", "after the JSON bodies"),
                       ("hwm_upload_4g", "after the 4 GiB upload"),
                       ("hwm_tus_4g", "after the 4 GiB resumable upload"),
                       ("hwm_tus_8", "while 8 administrators each send a resumable upload of 4 GiB"),
                       ("hwm_read_local", "after a viewer's read_local of a 4 GiB file (a process of its own)"),
                       ("hwm_facts", "after the facts of 10,000 scanned files (a process of its own)")]:
        values = t.series(key)
        mib_key = key.replace("{r}", "") + "_mib"
        t.results[mib_key] = str(max(values) / 1024) if values else t.results.get(key.replace("_r{r}", "_r1"), "")
        ended = "ended" in (t.results.get(key.replace("{r}", str(r))) for r in range(1, t.rounds + 1))
        # Out of address space under the benchmark's limit: unbounded, had there been none.
        if key == "hwm_read_local" and "bad_alloc" in t.results.get("read_local_answer", ""):
            ended = True
        t.row(f"Peak RSS (VmHWM) MiB, {phase}" + (" (largest)" if "{r}" in key else ""), mib_key, None, 1,
              "< 30 MiB", False if ended else t.at_most(mib_key, 30 - 1 / 1024))
    t.row("Answer to the read_local of a 4 GiB file", "read_local_answer")
    t.row("Answers to the 63 MiB bodies, Content-Length", "status_length")
    t.row("Answers to the 63 MiB bodies, chunked", "status_chunked")
    t.row("Answers to the failed logins of 4 KiB names", "status_flood")
    t.row("operation_logs.json after those failed logins, KiB", "flood_log_kib", None, 0, "<= 2048 KiB",
          t.at_most("flood_log_kib", 2048))

    t.row("Login, server CPU ms", "login_cpu", None, 2, "<= 1 ms", t.at_most("login_cpu", 1))
    t.row("Login, wall ms", "login_wall", None, 2)
    t.row("Log page (50 of 2000), server CPU ms", "logs_cpu", None, 2, "<= 2 ms", t.at_most("logs_cpu", 2))
    t.row("Log page (50 of 2000), wall ms", "logs_wall", None, 2)
    t.row("Archive search page (text in 100,000 entries), server CPU ms", "archive_cpu", None, 1)
    t.row("Archive search page (text in 100,000 entries), wall ms", "archive_wall", None, 1, "<= 100 ms",
          t.at_most("archive_wall", 100))

    t.row("Facts of a 1 GiB file computed again (SHA-256 of page-cache reads), MB/s", "facts_one_mbs", None, 0,
          ">= 1000", None if t.number("facts_one_mbs") is None else t.number("facts_one_mbs") >= 1000)
    t.row("Facts of a 1 GiB file computed again, server CPU s/GiB", "facts_one_cpu", None, 3)
    t.row("Scan of 10,000 installers of 100 KiB, wall ms", "facts_scan_ms", None, 0)
    t.row("Facts of those 10,000 files after the catalogue's save, s", "facts_scan_s", None, 2)
    t.row("/api/info p99 ms while those facts are computed (the benchmark's probe)", "kb_info_hashing_p99", None, 2,
          "<= p99 during 8 downloads", t.compare("kb_info_hashing_p99", "kb_info_busy_r{r}_p99", at_most(1)))
    t.row("/api/info slowest ms while those facts are computed", "kb_info_hashing_max", None, 2)
    t.row("Icon of a program asked of that 10,000-entry catalogue, median ms", "icon_in_big_catalogue_ms", None, 2)
    t.row("All facts of that catalogue, as every page asks for them, median ms", "all_facts_answer_ms", None, 2)

    for key in ("icon_flood_rss_before", "icon_flood_rss", "export_rss"):
        if t.number(key) is not None:
            t.results[key + "_mib"] = str(t.number(key) / 1024)
    t.row("RSS MiB before 100 connections ask for a 4 MB icon and read nothing", "icon_flood_rss_before_mib", None, 1)
    t.row("RSS MiB, largest while they hold it (a process of its own)", "icon_flood_rss_mib", None, 1, "< 64 MiB",
          t.at_most("icon_flood_rss_mib", 64 - 1 / 1024))
    t.row("Whole icon answers once they read, of 100", "icon_flood_whole", None, 0, "100",
          None if t.number("icon_flood_whole") is None else t.number("icon_flood_whole") == 100)
    t.row("Archive of 1,000,000 entries: first page without a filter, ms (the index made)", "archive_1m_first_ms",
          None, 1)
    t.row("Archive of 1,000,000 entries: later pages (first, middle, last), median ms", "archive_1m_page_ms", None, 2)
    t.row("Archive of 1,000,000 entries: later pages, slowest ms", "archive_1m_page_max_ms", None, 2)
    t.row("CSV export of half of that archive, rows", "export_rows", None, 0)
    t.row("CSV export of half of that archive, wall s", "export_wall_s", None, 2)
    t.row("RSS MiB, largest during that export (a process of its own)", "export_rss_mib", None, 1, "< 30 MiB",
          t.at_most("export_rss_mib", 30 - 1 / 1024))
    t.row("kill -9 storm: account changes answered as done over 20 kills", "kill9_answered", None, 0)
    t.row("kill -9 storm: answered changes lost, documents damaged", "kill9_lost", None, 0, "0",
          None if t.number("kill9_lost") is None else t.number("kill9_lost") == 0)
    t.print()


if __name__ == "__main__":
    main()
