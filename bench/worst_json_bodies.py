#!/usr/bin/env python3
"""Candidate worst JSON bodies of at most 1 MiB (the JSON body limit), for the
benchmark of the parser's cost on the service thread. Standard library only.

list:     prints each body's name, size and what it tries.
write:    writes each body to DIR/<name>.json.
measure:  posts each body REPEAT times to a running server (default
          /api/change_password on 127.0.0.1:5823, with --cookie the
          session_token=... of a signed-in user: a login body holds only a
          few KiB) over one keep-alive connection, and prints the server's CPU ms per request, read from
          /proc/<pid>/task/*/schedstat (nanoseconds, every thread of the
          process) before and after, with the answer's status and the start of
          its body. Without --pid the server is found by its listening port.

The bodies: one object of as many keys as fit; objects at the members limit
with short keys, with keys that share a long prefix (each comparison reads the
prefix), with keys written as escapes, and with one key repeated; objects just
past the size where an object gets a key index; many small objects; nesting at
and past the depth limit; arrays of zeros and of empty strings (the most
values); strings of escapes and of surrogate pairs; numbers with long digit
strings (strtod); white space.
"""
import argparse
import http.client
import os
import socket
import statistics
import sys
import time

LIMIT = 1024 * 1024
MAX_MEMBERS = 10000  # keep in step with max_json_object_members
MAX_DEPTH = 256      # keep in step with max_json_depth
MAX_CONTAINERS = 20000  # keep in step with max_request_json_containers (a body)
MAX_VALUES = 50000  # keep in step with max_request_json_values (a body)


def fill(open_text, piece, close_text, separator=",", limit=LIMIT):
    """open + piece(0) + sep + piece(1) ... + close, as many pieces as fit in limit bytes."""
    parts = [open_text]
    size = len(open_text) + len(close_text)
    i = 0
    while True:
        p = piece(i)
        extra = len(p) + (len(separator) if i else 0)
        if size + extra > limit:
            break
        if i:
            parts.append(separator)
        parts.append(p)
        size += extra
        i += 1
    parts.append(close_text)
    return "".join(parts)


def objects_of(member, members_per_object):
    """An object {"o0": {...}, "o1": {...}} of objects of members_per_object members made by member(i)."""
    def one_object(_):
        return "{" + ",".join(member(i) for i in range(members_per_object)) + "}"
    first = one_object(0)
    whole = fill("{", lambda n: '"o%d":%s' % (n, first), "}")
    if whole == "{}":
        raise ValueError("one object does not fit")
    # The rest of the space: one more object with as many members as still fit.
    room = LIMIT - len(whole) - len(',"oN":{}')
    tail = fill("", member, "", limit=room)
    return whole[:-1] + (',"oN":{%s}}' % tail if tail else "}")


def bodies():
    """(name, what it tries, text) of every candidate."""
    prefix = "x" * 80
    yield ("one_object_many_keys", "one object of as many distinct keys as fit (refused past the limit)",
           fill("{", lambda i: '"k%d":0' % i, "}"))
    yield ("objects_at_member_limit", "objects of 10,000 distinct short keys each",
           objects_of(lambda i: '"k%d":0' % i, MAX_MEMBERS))
    yield ("objects_long_prefix_keys", "objects of 10,000 keys sharing an 80-byte prefix",
           objects_of(lambda i: '"%s%d":0' % (prefix, i), MAX_MEMBERS))
    yield ("objects_escaped_keys", "objects of 10,000 keys written as \\u escapes",
           objects_of(lambda i: '"%s":0' % "".join("\\u%04x" % ord(c) for c in "k%d" % i), MAX_MEMBERS))
    yield ("objects_one_repeated_key", "objects of one key repeated 10,000 times",
           objects_of(lambda i: '"a":0', MAX_MEMBERS))
    yield ("objects_repeated_after_index", "objects of 17 keys, then repeats of them up to 10,000 members",
           objects_of(lambda i: '"k%d":0' % (i % 17), MAX_MEMBERS))
    yield ("objects_just_indexed", "as many objects of 17 one-letter keys as fit (an index for each)",
           fill("[", lambda i: "{" + ",".join('"%s":0' % chr(97 + k) for k in range(17)) + "}", "]"))
    yield ("many_empty_objects", "as many empty objects as fit (refused past the limit)",
           fill("[", lambda i: "{}", "]"))
    yield ("empty_objects_at_limit", "as many empty objects as the limit allows, then zeros",
           fill("[", lambda i: "{}" if i < MAX_CONTAINERS - 1 else "0", "]"))
    yield ("many_one_member_objects", "as many one-member objects as fit",
           fill("[", lambda i: '{"a":0}', "]"))
    yield ("nesting_at_limit", "arrays nested 256 deep, as many as fit (refused past the limit)",
           fill("[", lambda i: "[" * (MAX_DEPTH - 1) + "]" * (MAX_DEPTH - 1), "]"))
    yield ("objects_nested_at_limit", "objects nested 256 deep, as many as fit",
           fill("[", lambda i: '{"a":' * (MAX_DEPTH - 1) + "0" + "}" * (MAX_DEPTH - 1), "]"))
    yield ("nesting_at_container_limit", "arrays nested 256 deep, as many as the limit allows, then zeros",
           fill("[", lambda i: "[" * 255 + "]" * 255 if i < (MAX_CONTAINERS - 1) // 255 else "0", "]"))
    yield ("nesting_past_limit", "1 MiB of opening brackets (refused at 257)",
           "[" * LIMIT)
    yield ("array_of_zeros", "as many values as fit: zeros (refused past the limit)",
           fill("[", lambda i: "0", "]"))
    yield ("array_of_empty_strings", "as many strings as fit: empty ones (refused past the limit)",
           fill("[", lambda i: '""', "]"))
    yield ("empty_strings_at_value_limit", "as many empty strings as the values limit allows (the most memory)",
           "[" + ",".join(['""'] * (MAX_VALUES - 1)) + "]")
    yield ("zeros_at_value_limit", "as many zeros as the values limit allows",
           "[" + ",".join(["0"] * (MAX_VALUES - 1)) + "]")
    yield ("string_of_escapes", "one string of \\u00e9 escapes",
           '["' + "\\u00e9" * ((LIMIT - 4) // 6) + '"]')
    yield ("string_of_surrogate_pairs", "one string of escaped surrogate pairs",
           '["' + "\\ud83d\\ude00" * ((LIMIT - 4) // 12) + '"]')
    yield ("string_of_short_escapes", "one string of \\n escapes",
           '["' + "\\n" * ((LIMIT - 4) // 2) + '"]')
    yield ("one_long_integer", "one integer of 1 MiB of digits (a float, out of range)",
           "[" + "9" * (LIMIT - 2) + "]")
    yield ("one_long_fraction", "one number 1.000...0001 of 1 MiB of digits",
           "[1." + "0" * (LIMIT - 5) + "1]")
    yield ("one_long_tiny_number", "one number 0.000...0001 of 1 MiB of digits",
           "[0." + "0" * (LIMIT - 5) + "1]")
    yield ("halfway_floats", "as many 40-digit numbers near a rounding halfway point as fit",
           fill("[", lambda i: "9007199254740993.000000000000000000000001", "]"))
    yield ("short_floats", "as many short floats as fit",
           fill("[", lambda i: "1e5", "]"))
    yield ("white_space", "1 MiB of blanks around {}",
           " " * (LIMIT - 2) + "{}")


def server_pid(port):
    """The process listening on 127.0.0.1:port or 0.0.0.0:port, from /proc/net/tcp."""
    wanted = ":%04X" % port
    inodes = set()
    with open("/proc/net/tcp") as table:
        for line in table.readlines()[1:]:
            fields = line.split()
            if fields[1].endswith(wanted) and fields[3] == "0A":  # listening
                inodes.add(fields[9])
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            for fd in os.listdir("/proc/%s/fd" % pid):
                target = os.readlink("/proc/%s/fd/%s" % (pid, fd))
                if target.startswith("socket:[") and target[8:-1] in inodes:
                    return int(pid)
        except OSError:
            continue
    raise SystemExit("nothing listens on port %d" % port)


def cpu_ns(pid):
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, task)) as stat:
                total += int(stat.read().split()[0])
        except OSError:
            pass  # a thread that ended
    return total


def measure(args):
    pid = args.pid or server_pid(args.port)
    print("%-28s %9s %8s %9s %9s  %s" % ("body", "bytes", "status", "cpu ms", "max ms", "answer"))
    for name, _, text in bodies():
        if args.only and name not in args.only:
            continue
        data = text.encode()
        assert len(data) <= LIMIT, name
        samples = []
        status, answer = 0, ""
        connection = http.client.HTTPConnection("127.0.0.1", args.port, timeout=120)
        for _ in range(args.repeat):
            before = cpu_ns(pid)
            try:
                headers = {"Content-Type": "application/json"}
                if args.cookie:
                    headers["Cookie"] = args.cookie
                connection.request("POST", args.path, body=data, headers=headers)
                response = connection.getresponse()
                status, answer = response.status, response.read().decode("utf-8", "replace")
            except (OSError, http.client.HTTPException) as error:
                status, answer = 0, "connection: %s" % error
                connection.close()
                connection = http.client.HTTPConnection("127.0.0.1", args.port, timeout=120)
            # The answer is written before the handler's last bookkeeping ends.
            time.sleep(0.002)
            samples.append((cpu_ns(pid) - before) / 1e6)
        connection.close()
        print("%-28s %9d %8d %9.1f %9.1f  %s" % (name, len(data), status, statistics.median(samples),
                                                  max(samples), answer[:70]))
        sys.stdout.flush()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    commands.add_parser("list")
    write = commands.add_parser("write")
    write.add_argument("dir")
    run = commands.add_parser("measure")
    run.add_argument("--port", type=int, default=5823)
    run.add_argument("--pid", type=int, default=0)
    run.add_argument("--path", default="/api/change_password")
    run.add_argument("--cookie", default="", help="a session's cookie, session_token=...")
    run.add_argument("--repeat", type=int, default=10)
    run.add_argument("--only", nargs="*", help="body names")
    args = parser.parse_args()

    if args.command == "list":
        for name, what, text in bodies():
            print("%-28s %9d  %s" % (name, len(text.encode()), what))
    elif args.command == "write":
        os.makedirs(args.dir, exist_ok=True)
        for name, _, text in bodies():
            with open(os.path.join(args.dir, name + ".json"), "w", encoding="utf-8", newline="") as out:
                out.write(text)
            print(os.path.join(args.dir, name + ".json"))
    else:
        measure(args)


if __name__ == "__main__":
    main()
