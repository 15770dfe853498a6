#!/usr/bin/env python3
"""The benchmark's own HTTP clients, standard library only.

bodies:   N large bodies at once to one route, by Content-Length or chunked;
          prints how many connections got which status.
accounts: logins, then log pages with the session of the last login; prints
          the server's CPU ms and the wall ms per request of each.
upload:   one large upload of a file sent N times over, by sendfile, with its
          Content-Length: a multipart form to /api/upload_installer after a
          login, or with --put the raw bytes to any path (nginx's PUT); prints
          MB/s, the server's CPU seconds per GiB and where the file went.
"""
import argparse
import collections
import http.client
import json
import os
import select
import socket
import sys
import threading
import time

PIECE = 64 * 1024


def cpu_seconds(pid):
    with open(f"/proc/{pid}/stat") as stat:
        # The command name may hold spaces: the fields counted start after it.
        fields = stat.read().rsplit(")", 1)[1].split()
    utime, stime = int(fields[11]), int(fields[12])
    return (utime + stime) / os.sysconf("SC_CLK_TCK")


def body_pieces(size, chunked):
    piece = b"x" * PIECE
    left = size
    while left > 0:
        data = piece[: min(PIECE, left)]
        left -= len(data)
        yield b"%x\r\n%s\r\n" % (len(data), data) if chunked else data
    if chunked:
        yield b"0\r\n\r\n"


def post_large_body(port, path, size, chunked):
    """Sends while the server reads and keeps what it answers; the server may
    answer and close long before the body is through: that is a result."""
    framing = b"Transfer-Encoding: chunked" if chunked else b"Content-Length: %d" % size
    head = (b"POST %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Type: application/json\r\n%s\r\n\r\n"
            % (path.encode(), port, framing))
    pending = [head, *body_pieces(size, chunked)]
    pending.reverse()
    answer = b""
    with socket.create_connection(("127.0.0.1", port), timeout=60) as sock:
        sock.setblocking(False)
        out = b""
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:
            if not out and pending:
                out = pending.pop()
            wanted_writes = [sock] if out else []
            readable, writable, _ = select.select([sock], wanted_writes, [], 5)
            try:
                if readable:
                    data = sock.recv(PIECE)
                    if not data:
                        break
                    answer += data
                if writable:
                    out = out[sock.send(out):]
            except (ConnectionResetError, BrokenPipeError):
                break
            if not out and not pending and b"\r\n\r\n" in answer:
                break
    status = answer.split(b"\r\n", 1)[0].split(b" ")
    return status[1].decode() if len(status) > 1 else "none"


def run_bodies(args):
    statuses = [None] * args.count

    def one(i):
        try:
            statuses[i] = post_large_body(args.port, args.path, args.size_mib * 1024 * 1024, args.chunked)
        except OSError as error:
            statuses[i] = f"error:{error.__class__.__name__}"

    threads = [threading.Thread(target=one, args=(i,)) for i in range(args.count)]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    print(", ".join(f"{n} x {status}" for status, n in collections.Counter(statuses).items()))


def post_json(conn, path, body, cookie=None):
    headers = {"Content-Type": "application/json"}
    if cookie:
        headers["Cookie"] = cookie
    conn.request("POST", path, body=json.dumps(body), headers=headers)
    response = conn.getresponse()
    answer = json.loads(response.read())
    if not answer.get("success"):
        sys.exit(f"{path} failed: {response.status} {answer}")
    return response


def timed(pid, count, request):
    """Server CPU ms and wall ms per request over `count` requests."""
    cpu_before, wall_before = cpu_seconds(pid), time.perf_counter()
    for _ in range(count):
        request()
    cpu_after, wall_after = cpu_seconds(pid), time.perf_counter()
    return (cpu_after - cpu_before) * 1000 / count, (wall_after - wall_before) * 1000 / count


def run_accounts(args):
    conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=60)
    credentials = {"username": "admin", "password": args.password}
    session = {}

    def login():
        response = post_json(conn, "/api/login", credentials)
        session["cookie"] = response.getheader("Set-Cookie").split(";", 1)[0]

    def log_page():
        post_json(conn, "/api/logs", {"page": 1, "page_size": 50}, session["cookie"])

    for _ in range(args.warmup):
        login()
        log_page()
    login_cpu, login_wall = timed(args.pid, args.count, login)
    logs_cpu, logs_wall = timed(args.pid, args.count, log_page)
    print(f"{login_cpu:.3f} {login_wall:.3f} {logs_cpu:.3f} {logs_wall:.3f}")


BOUNDARY = "----kitbay-bench-form"


def login_cookie(port, password):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    response = post_json(conn, "/api/login", {"username": "admin", "password": password})
    return response.getheader("Set-Cookie").split(";", 1)[0]


def run_upload(args):
    size = os.path.getsize(args.file)
    if args.put:
        method, headers, prefix, suffix = "PUT", [], b"", b""
    else:
        method = "POST"
        headers = [f"Cookie: {login_cookie(args.port, args.password)}",
                   f"Content-Type: multipart/form-data; boundary={BOUNDARY}"]
        prefix = (f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"name\"\r\n\r\nbench\r\n"
                  f"--{BOUNDARY}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"{args.name}\"\r\n"
                  "Content-Type: application/octet-stream\r\n\r\n").encode()
        suffix = f"\r\n--{BOUNDARY}--\r\n".encode()
    length = len(prefix) + size * args.times + len(suffix)
    head = "\r\n".join([f"{method} {args.path} HTTP/1.1", f"Host: 127.0.0.1:{args.port}",
                         f"Content-Length: {length}", *headers, "", ""]).encode()

    cpu_before, wall_before = cpu_seconds(args.pid), time.perf_counter()
    with socket.create_connection(("127.0.0.1", args.port), timeout=300) as sock, open(args.file, "rb") as source:
        sock.sendall(head + prefix)
        for _ in range(args.times):
            sock.sendfile(source, 0, size)
        sock.sendall(suffix)
        response = http.client.HTTPResponse(sock)
        response.begin()
        body = response.read()
    wall, cpu = time.perf_counter() - wall_before, cpu_seconds(args.pid) - cpu_before

    if args.put:
        if response.status not in (201, 204):
            sys.exit(f"PUT {args.path} answered {response.status}")
        stored = "-"
    else:
        answer = json.loads(body)
        if not answer.get("success") or answer["software"]["fileSize"] != size * args.times:
            sys.exit(f"upload answered {response.status} {answer}")
        stored = answer["software"]["filePath"]
    print(f"{length / 1e6 / wall:.1f} {cpu / (length / 2**30):.4f} {stored}")


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, required=True)
    commands = parser.add_subparsers(dest="command", required=True)

    bodies = commands.add_parser("bodies")
    bodies.add_argument("--path", default="/api/login")
    bodies.add_argument("--count", type=int, default=8)
    bodies.add_argument("--size-mib", type=int, default=63)
    bodies.add_argument("--chunked", action="store_true")
    bodies.set_defaults(run=run_bodies)

    accounts = commands.add_parser("accounts")
    accounts.add_argument("--pid", type=int, required=True)
    accounts.add_argument("--password", required=True)
    accounts.add_argument("--count", type=int, default=200)
    accounts.add_argument("--warmup", type=int, default=5)
    accounts.set_defaults(run=run_accounts)

    upload = commands.add_parser("upload")
    upload.add_argument("--pid", type=int, required=True)
    upload.add_argument("--file", required=True)
    upload.add_argument("--times", type=int, default=1)
    upload.add_argument("--path", default="/api/upload_installer")
    upload.add_argument("--name", default="bench.exe", help="the file name the form gives")
    upload.add_argument("--password", help="the admin's, for the form upload")
    upload.add_argument("--put", action="store_true")
    upload.set_defaults(run=run_upload)

    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
