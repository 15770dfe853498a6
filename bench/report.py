#!/usr/bin/env python3
"""Prints the benchmark's one table from the key=value lines run.sh collected:
our figure, nginx's beside it, the target and whether it was met."""
import sys


def read_results(path):
    results = {}
    with open(path) as lines:
        for line in lines:
            key, _, value = line.strip().partition("=")
            if key:
                results[key] = value
    return results


class Table:
    def __init__(self, results):
        self.results = results
        self.rows = []

    def number(self, key):
        value = self.results.get(key, "")
        try:
            return float(value)
        except ValueError:
            return None

    def shown(self, key, digits):
        value = self.number(key)
        if value is not None:
            return f"{value:.{digits}f}"
        return self.results.get(key, "-") or "-"

    def row(self, measure, ours, theirs=None, digits=1, target="-", met=None):
        """`met` is None when the target cannot be judged (nginx absent), else True or False."""
        result = "-" if target == "-" else ("n/a" if met is None else ("pass" if met else "FAIL"))
        self.rows.append([measure, self.shown(ours, digits), self.shown(theirs, digits) if theirs else "-",
                          target, result])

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
    faster = lambda a, b: a >= 0.95 * b  # noqa: E731
    t.row("1 GiB download, MB/s (median)", "kb_dl_mbs", "ng_dl_mbs", 0, ">= 0.95x nginx",
          t.compare("kb_dl_mbs", "ng_dl_mbs", faster))
    t.row("1 GiB download, server CPU s/GiB", "kb_dl_cpu", "ng_dl_cpu", 3, "<= 1.5x nginx",
          t.compare("kb_dl_cpu", "ng_dl_cpu", lambda a, b: a <= 1.5 * b))
    t.row("8 parallel 256 MiB downloads, total MB/s", "kb_par_mbs", "ng_par_mbs", 0, ">= 0.95x nginx",
          t.compare("kb_par_mbs", "ng_par_mbs", faster))
    # Uploads are held against nginx's PUT when it ran, else against the disk's own write.
    by_nginx = t.number("ng_up_mbs") is not None
    up_base = "ng_up_mbs" if by_nginx else "disk_mbs"
    t.row("1 GiB upload, MB/s (median; nginx: " + ("PUT" if by_nginx else "disk write") + ")", "kb_up_mbs", up_base,
          0, ">= 0.8x " + ("nginx" if by_nginx else "disk"), t.compare("kb_up_mbs", up_base, lambda a, b: a >= 0.8 * b))
    t.row("1 GiB upload, server CPU s/GiB", "kb_up_cpu", "ng_up_cpu", 3)
    t.row("4 GiB upload, MB/s", "kb_up4_mbs", None, 0)

    for key, phase in [("hwm_start", "after start"),
                       ("hwm_length", "after 8 x 63 MiB login bodies, Content-Length"),
                       ("hwm_chunked", "after 8 x 63 MiB login bodies, chunked"),
                       ("hwm_single", "after the 1 GiB downloads"),
                       ("hwm_parallel", "after the 8 parallel downloads"),
                       ("hwm_busy", "after /api/info during downloads"),
                       ("hwm_upload", "after the 1 GiB uploads"),
                       ("hwm_upload_4g", "after the 4 GiB upload"),
                       ("hwm_accounts", "after logins and log pages")]:
        kib = t.number(key)
        t.results[key + "_mib"] = "" if kib is None else str(kib / 1024)
        t.row(f"Peak RSS (VmHWM) MiB, {phase}", key + "_mib", None, 1, "< 30 MiB", t.at_most(key, 30 * 1024 - 1))
    t.row("Answers to the 63 MiB bodies, Content-Length", "status_length")
    t.row("Answers to the 63 MiB bodies, chunked", "status_chunked")

    t.row("/api/info answers/s idle (nginx: 200-byte file)", "kb_info_idle_rps", "ng_small_rps", 0,
          ">= 0.6x nginx", t.compare("kb_info_idle_rps", "ng_small_rps", lambda a, b: a >= 0.6 * b))
    t.row("/api/info p99 ms idle (nginx: 200-byte file)", "kb_info_idle_p99", "ng_small_p99", 2)
    t.row("/api/info answers/s during 8 downloads (nginx: 200-byte file)", "kb_info_busy_rps", "ng_small_busy_rps", 0)
    idle_p99 = t.number("kb_info_idle_p99")
    t.row("/api/info p99 ms during 8 downloads (nginx: 200-byte file)", "kb_info_busy_p99", "ng_small_busy_p99", 2,
          "<= 2x idle" + ("" if idle_p99 is None else f" ({2 * idle_p99:.2f})"),
          t.compare("kb_info_busy_p99", "kb_info_idle_p99", lambda a, b: a <= 2 * b))

    t.row("Login, server CPU ms", "login_cpu", None, 2, "<= 3 ms", t.at_most("login_cpu", 3))
    t.row("Login, wall ms", "login_wall", None, 2)
    t.row("Log page (50 of 2000), server CPU ms", "logs_cpu", None, 2, "<= 2 ms", t.at_most("logs_cpu", 2))
    t.row("Log page (50 of 2000), wall ms", "logs_wall", None, 2)
    t.print()


if __name__ == "__main__":
    main()
