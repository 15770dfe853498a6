#!/usr/bin/env python3
"""Writes a full operation log (newest first) in the program's document layout:
two-space indentation, CR LF line ends, non-ASCII kept as is; with --archive,
also a year of archived entries, one JSON line each in a file per month; with
--archive-flood-mib, also the month after that year flooded with failed logins."""
import argparse
import datetime
import json
import os


def entries(count):
    newest = datetime.datetime(2026, 1, 1, 12, 0, 0)
    actions = [("login", "登录成功 (客户端)"), ("logout", "退出登录"), ("login_failed", "密码错误")]
    for i in range(count):
        action, detail = actions[i % len(actions)]
        yield {
            "time": (newest - datetime.timedelta(minutes=i)).strftime("%Y-%m-%d %H:%M:%S"),
            "username": f"user{i % 40}",
            "ip": f"192.168.1.{i % 250 + 2}",
            "action": action,
            "detail": detail,
        }


def write_archive(folder, count):
    """`count` entries spread evenly over the twelve months of 2025, oldest first."""
    os.makedirs(folder, exist_ok=True)
    start = datetime.datetime(2025, 1, 1, 8, 0, 0)
    step = datetime.timedelta(days=365) / count
    files = {}
    try:
        for i, entry in enumerate(entries(count)):
            time = start + step * i
            entry["time"] = time.strftime("%Y-%m-%d %H:%M:%S")
            month = time.strftime("%Y-%m")
            if month not in files:
                files[month] = open(os.path.join(folder, f"operations-{month}.jsonl"), "wb")
            line = json.dumps(entry, ensure_ascii=False, separators=(",", ":")) + "\n"
            files[month].write(line.encode("utf-8"))
    finally:
        for out in files.values():
            out.close()


def write_flood(folder, mib):
    """The month 2026-01 grown to `mib` MiB by failed logins, as a password guesser leaves it."""
    os.makedirs(folder, exist_ok=True)
    start = datetime.datetime(2026, 1, 1, 0, 0, 0)
    limit = mib * 1024 * 1024
    written = 0
    with open(os.path.join(folder, "operations-2026-01.jsonl"), "wb") as out:
        i = 0
        while written < limit:
            lines = []
            for _ in range(10000):
                time = start + datetime.timedelta(seconds=i // 20)
                entry = {"time": time.strftime("%Y-%m-%d %H:%M:%S"), "username": "guest", "ip": "192.168.1.66",
                         "action": "login_failed", "detail": f"用户不存在: guess{i}"}
                lines.append(json.dumps(entry, ensure_ascii=False, separators=(",", ":")) + "\n")
                i += 1
            block = "".join(lines).encode("utf-8")
            out.write(block)
            written += len(block)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("path")
    parser.add_argument("--entries", type=int, default=2000)
    parser.add_argument("--archive", help="the folder of the archive's month files")
    parser.add_argument("--archive-entries", type=int, default=100000)
    parser.add_argument("--archive-flood-mib", type=int, default=0,
                        help="also the month 2026-01 of this many MiB of failed logins")
    args = parser.parse_args()
    text = json.dumps(list(entries(args.entries)), ensure_ascii=False, indent=2)
    with open(args.path, "wb") as out:
        out.write(text.replace("\n", "\r\n").encode("utf-8"))
    if args.archive:
        write_archive(args.archive, args.archive_entries)
        if args.archive_flood_mib:
            write_flood(args.archive, args.archive_flood_mib)


if __name__ == "__main__":
    main()
