#!/usr/bin/env python3
"""Writes a full operation log (newest first) in the program's document layout:
two-space indentation, CR LF line ends, non-ASCII kept as is; with --archive,
also a year of archived entries, one JSON line each in a file per month."""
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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("path")
    parser.add_argument("--entries", type=int, default=2000)
    parser.add_argument("--archive", help="the folder of the archive's month files")
    parser.add_argument("--archive-entries", type=int, default=100000)
    args = parser.parse_args()
    text = json.dumps(list(entries(args.entries)), ensure_ascii=False, indent=2)
    with open(args.path, "wb") as out:
        out.write(text.replace("\n", "\r\n").encode("utf-8"))
    if args.archive:
        write_archive(args.archive, args.archive_entries)


if __name__ == "__main__":
    main()
