#!/usr/bin/env python3
"""Writes a full operation log (newest first) in the program's document layout:
two-space indentation, CR LF line ends, non-ASCII kept as is."""
import argparse
import datetime
import json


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


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("path")
    parser.add_argument("--entries", type=int, default=2000)
    args = parser.parse_args()
    text = json.dumps(list(entries(args.entries)), ensure_ascii=False, indent=2)
    with open(args.path, "wb") as out:
        out.write(text.replace("\n", "\r\n").encode("utf-8"))


if __name__ == "__main__":
    main()
