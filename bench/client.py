#!/usr/bin/env python3
"""The benchmark's own HTTP clients, standard library only.

bodies:      N large bodies at once to one route, by Content-Length or
             chunked; prints how many connections got which status.
accounts:    logins, then log pages and archive searches with the session of the last login;
             prints the server's CPU ms and the wall ms per request of each.
upload:      one large upload of a file sent N times over, by sendfile, with
             its Content-Length: a multipart form to /api/upload_installer
             after a login, or with --put the raw bytes to any path (nginx's
             PUT); prints MB/s, the server's CPU seconds per GiB and where
             the file went.
json-bodies: writes candidate worst JSON bodies of at most 1 MiB into a folder
             (when bench/worst_json_bodies.py is missing).
login-flood: anonymous failed logins with names as long as a login body
             holds, from many addresses (127.0.1.x), each until it is
             blocked; prints how many answers came with which status.
json-cost:   posts each body of a folder a few times to a route (with
             --password, as the signed-in admin); prints the largest median
             server CPU ms, its body's file and the answer's status.
post-loop:   posts one file's bytes back to back until a stop file appears
             (with --password, as the signed-in admin); prints how many
             answers came.
latency:     GET requests on a few keep-alive connections for some seconds;
             prints the 99th percentile and the largest latency in ms and the
             number of answers. A request still unanswered at the end counts
             with the time it has waited (wrk leaves such requests out, so a
             server that stalls for seconds would look fast).
save-under-load: 2 MB /api/save_local saves while two other clients add
             accounts back to back; prints the median and the largest wall ms
             of a save (or "timeout") and how many accounts were added.
read-local:  a viewer's /api/read_local of one data file; prints the wall ms,
             whether it succeeded and the start of its message.
facts-one:   has the server compute one catalogued file's facts again and
             waits for them; prints MB/s and the server's CPU seconds per GiB.
facts-scan:  scans a folder, saves the catalogue with every file found (after
             those of --catalogue), then probes /api/info as `latency` does
             for as long as the server computes the new files' facts; prints
             the scan's wall ms, the seconds until the last fact was known,
             the probe's p99 and largest ms, its number of answers, the
             median ms of asking 200 of those files' icons in turn, and the
             median ms of the answer of all facts.
icon-flood:  N connections ask for one program's icon and read nothing for a
             while, then read it all; prints the server's resident KiB before,
             its largest while they held, and how many answers were whole.
export:      the log's CSV export (--since: from that day); prints its wall
             seconds, the server's largest resident KiB meanwhile, its rows
             and bytes.
archive-pages: pages of the whole archive, no filter: prints the first's ms
             (the index made), the median and largest ms of the pages after
             (first, 1 % and 2 % into the archive), and the entries in all.

The server's CPU time is read from /proc/<pid>/task/*/schedstat (nanoseconds,
every thread of the process), so that a request of a millisecond shows.
"""
import argparse
import base64
import collections
import glob
import http.client
import json
import os
import select
import selectors
import socket
import statistics
import sys
import threading
import time
import urllib.parse

PIECE = 64 * 1024


def cpu_seconds(pid):
    total = 0
    for task in glob.glob(f"/proc/{pid}/task/*/schedstat"):
        try:
            with open(task) as stat:
                total += int(stat.read().split()[0])
        except OSError:
            pass  # a thread that ended
    return total / 1e9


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
    response.answer = answer
    return response


def timed(pid, count, request):
    """Server CPU ms and wall ms per request over `count` requests."""
    cpu_before, wall_before = cpu_seconds(pid), time.perf_counter()
    for _ in range(count):
        request()
    cpu_after, wall_after = cpu_seconds(pid), time.perf_counter()
    return (cpu_after - cpu_before) * 1000 / count, (wall_after - wall_before) * 1000 / count


def run_login_flood(args):
    statuses = collections.Counter()
    frame = len(json.dumps({"username": "", "password": "x"}))
    for a in range(args.addresses):
        source = f"127.0.1.{a + 1}"
        for i in range(args.failures):
            prefix = f"{source}-{i}-"
            # Chinese characters, three bytes each, up to the body's limit.
            name = prefix + "张" * ((args.body_limit - frame - len(prefix)) // 3)
            body = json.dumps({"username": name, "password": "x"}, ensure_ascii=False).encode()
            conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=60, source_address=(source, 0))
            try:
                status, _ = post_raw(conn, "/api/login", body)
                statuses[status] += 1
            finally:
                conn.close()
    print(", ".join(f"{n} x {status}" for status, n in sorted(statuses.items())))


def run_accounts(args):
    conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=60)
    credentials = {"username": "admin", "password": args.password}
    session = {}

    def login():
        response = post_json(conn, "/api/login", credentials)
        session["cookie"] = response.getheader("Set-Cookie").split(";", 1)[0]

    def log_page():
        post_json(conn, "/api/logs", {"page": 1, "page_size": 50}, session["cookie"])

    def archive_search():
        # Text looked for in every member of every archived entry: the most a page of the archive costs.
        post_json(conn, "/api/logs/archive", {"page": 1, "page_size": 50, "q": "USER7"}, session["cookie"])

    for _ in range(args.warmup):
        login()
        log_page()
        archive_search()
    login_cpu, login_wall = timed(args.pid, args.count, login)
    logs_cpu, logs_wall = timed(args.pid, args.count, log_page)
    archive_cpu, archive_wall = timed(args.pid, max(1, args.count // 10), archive_search)
    print(f"{login_cpu:.3f} {login_wall:.3f} {logs_cpu:.3f} {logs_wall:.3f} {archive_cpu:.3f} {archive_wall:.3f}")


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


# --- Resumable uploads (tus) -------------------------------------------------

TUS = {"Tus-Resumable": "1.0.0"}


def tus_create(conn, cookie, length, name):
    metadata = "filename " + base64.b64encode(name.encode()).decode()
    conn.request("POST", "/api/uploads/", headers={**TUS, "Cookie": cookie, "Upload-Length": str(length),
                                                   "Upload-Metadata": metadata})
    response = conn.getresponse()
    response.read()
    if response.status != 201:
        sys.exit(f"creation answered {response.status}")
    return response.getheader("Location")


def tus_send(port, cookie, url, source, size, start, end, piece):
    """PATCHes of `piece` bytes from `start` to `end` of the file `times` over; the offset reached."""
    offset = start
    with socket.create_connection(("127.0.0.1", port), timeout=300) as sock:
        while offset < end:
            length = min(piece, end - offset)
            sock.sendall("\r\n".join([f"PATCH {url} HTTP/1.1", f"Host: 127.0.0.1:{port}", f"Cookie: {cookie}",
                                        "Tus-Resumable: 1.0.0", "Content-Type: application/offset+octet-stream",
                                        f"Upload-Offset: {offset}", f"Content-Length: {length}", "", ""]).encode())
            sent = 0
            while sent < length:
                at = (offset + sent) % size
                count = min(length - sent, size - at)
                sock.sendfile(source, at, count)
                sent += count
            response = http.client.HTTPResponse(sock)
            response.begin()
            response.read()
            if response.status != 204:
                sys.exit(f"PATCH answered {response.status}")
            offset = int(response.getheader("Upload-Offset"))
    return offset


def run_resumable(args):
    size = os.path.getsize(args.file)
    length = size * args.times
    cookie = login_cookie(args.port, args.password)
    conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=300)
    cpu_before, wall_before = cpu_seconds(args.pid), time.perf_counter()
    url = tus_create(conn, cookie, length, args.name)
    with open(args.file, "rb") as source:
        tus_send(args.port, cookie, url, source, size, 0, length, args.piece_mib * 2**20)
    conn.request("GET", url, headers={"Cookie": cookie})
    answer = json.loads(conn.getresponse().read())
    wall, cpu = time.perf_counter() - wall_before, cpu_seconds(args.pid) - cpu_before
    if not answer.get("success") or answer["software"]["fileSize"] != length:
        sys.exit(f"the resumable upload ended as {answer}")
    print(f"{length / 1e6 / wall:.1f} {cpu / (length / 2**30):.4f} {answer['software']['filePath']}")


def run_resumable_many(args):
    """`--uploads` administrators' sessions, each with an upload of 4 GiB under way,
    `--sent-mib` of it sent at once by all; the server's peak RSS meanwhile (KiB)."""
    size = os.path.getsize(args.file)
    conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=300)
    uploads = []
    for i in range(args.uploads):
        cookie = login_cookie(args.port, args.password)
        uploads.append((cookie, tus_create(conn, cookie, 4 * 2**30, f"bench-many-{i}.exe")))
    sampler = RssSampler(args.pid)

    def one(upload):
        with open(args.file, "rb") as source:
            tus_send(args.port, upload[0], upload[1], source, size, 0, args.sent_mib * 2**20, args.piece_mib * 2**20)

    threads = [threading.Thread(target=one, args=(upload,)) for upload in uploads]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    peak = sampler.stop()
    for cookie, url in uploads:
        conn.request("DELETE", url, headers={**TUS, "Cookie": cookie})
        conn.getresponse().read()
    print(peak)


# --- JSON bodies ---------------------------------------------------------------

JSON_LIMIT = 1024 * 1024


def filled(open_text, piece, close_text):
    """open_text, then piece(0), piece(1), ... joined by commas as long as the whole stays within 1 MiB."""
    parts, size, i = [open_text], len(open_text) + len(close_text), 0
    while True:
        p = piece(i)
        extra = len(p) + (1 if i else 0)
        if size + extra > JSON_LIMIT:
            break
        parts.append(("," if i else "") + p)
        size += extra
        i += 1
    return "".join(parts) + close_text


def candidate_json_bodies():
    """Shapes that cost a parser most per byte: keys to look up, values to make, depth."""
    yield "one_object_many_keys", filled("{", lambda i: '"k%d":0' % i, "}")
    yield "many_small_objects", filled("[", lambda i: '{"a":0}', "]")
    yield "many_empty_objects", filled("[", lambda i: "{}", "]")
    yield "array_of_zeros", filled("[", lambda i: "0", "]")
    yield "deep_nesting", "[" * (JSON_LIMIT // 2) + "]" * (JSON_LIMIT // 2)


def run_json_bodies(args):
    os.makedirs(args.dir, exist_ok=True)
    for name, text in candidate_json_bodies():
        with open(os.path.join(args.dir, name + ".json"), "w", encoding="utf-8", newline="") as out:
            out.write(text)


def post_raw(conn, path, body, headers=None):
    """One request on a keep-alive connection; (status, answer text)."""
    conn.request("POST", path, body=body, headers={"Content-Type": "application/json", **(headers or {})})
    response = conn.getresponse()
    return response.status, response.read().decode("utf-8", "replace")


def session_headers(args):
    """The signed-in admin's cookie when a password is given, else nothing: an anonymous client."""
    return {"Cookie": login_cookie(args.port, args.password)} if args.password else {}


def run_json_cost(args):
    headers = session_headers(args)
    worst = (-1.0, "-", "-")
    for path in sorted(glob.glob(os.path.join(args.dir, "*.json"))):
        with open(path, "rb") as source:
            body = source.read()
        if len(body) > JSON_LIMIT:
            continue
        samples, status = [], "none"
        conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=args.timeout)
        for _ in range(args.repeat):
            before, started = cpu_seconds(args.pid), time.perf_counter()
            try:
                code, _ = post_raw(conn, args.path, body, headers)
                status = str(code)
            except (OSError, http.client.HTTPException) as error:
                status = f"error:{error.__class__.__name__}"
                conn.close()
                conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=args.timeout)
            samples.append((cpu_seconds(args.pid) - before) * 1000)
            # A body that takes seconds is measured once: one figure is enough to fail it.
            if time.perf_counter() - started > 2:
                break
        conn.close()
        cost = statistics.median(samples)
        print(f"{os.path.basename(path)}: {cost:.1f} ms, {status}", file=sys.stderr)
        if cost > worst[0]:
            worst = (cost, path, status)
    print(f"{worst[0]:.1f} {worst[1]} {worst[2]}")


def run_post_loop(args):
    with open(args.file, "rb") as source:
        body = source.read()
    headers = session_headers(args)
    answers = 0
    conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=120)
    while not os.path.exists(args.stop_file):
        try:
            post_raw(conn, args.path, body, headers)
            answers += 1
        except (OSError, http.client.HTTPException):
            conn.close()
            conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=120)
    print(answers)


def run_latency(args):
    end = time.perf_counter() + args.seconds
    p99, largest, answered = probe_latency(args.port, args.path, args.connections, lambda: time.perf_counter() >= end)
    print(f"{p99 * 1000:.2f} {largest * 1000:.2f} {answered}")


def probe_latency(port, path, connections, done):
    """GET `path` back to back on keep-alive connections until done() says so;
    the 99th percentile and the largest latency in seconds, and the answers."""
    request = f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode()
    waiting = {}  # socket -> [sent at, bytes received]
    latencies = []
    selector = selectors.DefaultSelector()
    for _ in range(connections):
        sock = socket.create_connection(("127.0.0.1", port))
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        selector.register(sock, selectors.EVENT_READ)
        sock.sendall(request)
        waiting[sock] = [time.perf_counter(), b""]
    while not done():
        for key, _ in selector.select(timeout=0.1):
            sock = key.fileobj
            state = waiting[sock]
            data = sock.recv(65536)
            if not data:
                sys.exit(f"{path}: the server closed a connection")
            state[1] += data
            head, separator, body = state[1].partition(b"\r\n\r\n")
            if not separator:
                continue
            if not head.startswith(b"HTTP/1.1 200"):
                status_line = head.split(b"\r\n", 1)[0].decode()
                sys.exit(f"{path} answered {status_line}")
            length = next(int(line.split(b":", 1)[1]) for line in head.split(b"\r\n")
                          if line.lower().startswith(b"content-length:"))
            if len(body) < length:
                continue
            now = time.perf_counter()
            latencies.append(now - state[0])
            sock.sendall(request)
            waiting[sock] = [now, body[length:]]
    now = time.perf_counter()
    answered = len(latencies)
    latencies += [now - state[0] for state in waiting.values()]
    latencies.sort()
    for sock in waiting:
        sock.close()
    p99 = latencies[min(len(latencies) - 1, int(len(latencies) * 0.99))]
    return p99, latencies[-1], answered


# --- Installer facts computed in the background -------------------------------

def fact_known(conn, cookie, path):
    target = "/api/installer_facts?path=" + urllib.parse.quote(path, safe="")
    conn.request("GET", target, headers={"Cookie": cookie})
    answer = json.loads(conn.getresponse().read())
    return "sha256" in answer.get("facts", {}).get(path, {})


def wait_for_fact(conn, cookie, path, timeout):
    give_up = time.perf_counter() + timeout
    while not fact_known(conn, cookie, path):
        if time.perf_counter() > give_up:
            sys.exit(f"no fact of {path} within {timeout} s")
        time.sleep(0.01)


def run_facts_one(args):
    cookie = login_cookie(args.port, args.password)
    conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=60)
    size = os.path.getsize(args.path)
    cpu_before, start = cpu_seconds(args.pid), time.perf_counter()
    post_json(conn, "/api/recompute_facts", {"path": args.path}, cookie)
    wait_for_fact(conn, cookie, args.path, args.timeout)
    wall, cpu = time.perf_counter() - start, cpu_seconds(args.pid) - cpu_before
    print(f"{size / 1e6 / wall:.0f} {cpu / (size / 2**30):.3f}")


def run_facts_scan(args):
    cookie = login_cookie(args.port, args.password)
    conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=600)
    start = time.perf_counter()
    files = post_json(conn, "/api/scan_folder", {"folder_path": args.folder}, cookie).answer["files"]
    scan_ms = (time.perf_counter() - start) * 1000
    if not files:
        sys.exit("/api/scan_folder found no files")
    with open(args.catalogue) as text:
        catalogue = json.load(text)
    catalogue["software"] += [{"id": f"scan{i}", "name": f["name"], "filePath": f["path"], "fileSize": f["size"],
                               "fileType": f["type"]} for i, f in enumerate(files)]
    start = time.perf_counter()
    post_json(conn, "/api/save_local", {"filename": "app_data.json",
                                        "content": json.dumps(catalogue, ensure_ascii=False)}, cookie)
    # Facts are computed in catalogue order: the last file's is known last.
    last = files[-1]["path"]
    finished = threading.Event()

    def watch():
        watcher = http.client.HTTPConnection("127.0.0.1", args.port, timeout=60)
        wait_for_fact(watcher, cookie, last, args.timeout)
        finished.set()

    threading.Thread(target=watch, daemon=True).start()
    p99, largest, answered = probe_latency(args.port, "/api/info", 4, finished.is_set)
    facts_s = time.perf_counter() - start
    icon_ms = icon_answer_ms(args.port, cookie, [f["path"] for f in files[:200]])
    all_facts_ms = all_facts_answer_ms(args.port, cookie, len(files))
    print(f"{scan_ms:.0f} {facts_s:.2f} {p99 * 1000:.2f} {largest * 1000:.2f} {answered} {icon_ms:.2f}"
          f" {all_facts_ms:.2f}")


def all_facts_answer_ms(port, cookie, at_least):
    """The median ms of 20 answers of /api/installer_facts, which every page asks
    for when it opens; each must hold at least `at_least` facts."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    times = []
    for _ in range(20):
        start = time.perf_counter()
        conn.request("GET", "/api/installer_facts", headers={"Cookie": cookie})
        body = conn.getresponse().read()
        times.append(time.perf_counter() - start)
        if len(json.loads(body)["facts"]) < at_least:
            sys.exit("/api/installer_facts answered fewer facts than the catalogue has")
    return statistics.median(times) * 1000


def icon_answer_ms(port, cookie, paths):
    """The median ms of asking each path's icon in turn, as a page of cards does: the
    route looks the path up in the catalogue before anything is read."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    times = []
    for path in paths:
        start = time.perf_counter()
        conn.request("GET", "/api/installer_icon?path=" + urllib.parse.quote(path), headers={"Cookie": cookie})
        conn.getresponse().read()
        times.append(time.perf_counter() - start)
    return statistics.median(times) * 1000


# --- Saves under load, and a viewer's read ----------------------------------------

def catalogue_text(size):
    """A catalogue document of about `size` bytes, as the page saves it."""
    entries, total, i = [], 0, 0
    while total < size:
        entry = {"id": f"s{i}", "name": f"安装程序 {i}", "categoryId": f"c{i % 12}",
                 "filePath": f"D:\\软件\\setup-{i}.exe", "fileSize": 1000000 + i, "fileType": "exe",
                 "addedDate": "2026-12-14", "version": f"1.{i}", "description": "办公室常用软件 " * 4}
        text = json.dumps(entry, ensure_ascii=False)
        entries.append(text)
        total += len(text.encode()) + 2
        i += 1
    return '{"categories": [], "software": [' + ", ".join(entries) + "]}"


def run_save_under_load(args):
    cookie = login_cookie(args.port, args.password)
    stop = threading.Event()
    added = [0, 0]

    def add_accounts(n):
        conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=120)
        i = 0
        while not stop.is_set():
            post_json(conn, "/api/user/add", {"username": f"load{n}-{i}", "password": "load-pass", "role": "viewer"},
                      cookie)
            added[n] += 1
            i += 1

    adders = [threading.Thread(target=add_accounts, args=(n,), daemon=True) for n in range(2)]
    for thread in adders:
        thread.start()
    time.sleep(0.5)  # both adding before the first save
    body = json.dumps({"filename": "bench-save.json", "content": catalogue_text(args.size_mb * 1000 * 1000)},
                      ensure_ascii=False).encode()
    walls = []
    conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=args.timeout)
    try:
        for _ in range(args.count):
            started = time.perf_counter()
            status, answer = post_raw(conn, "/api/save_local", body, {"Cookie": cookie})
            if status != 200 or not json.loads(answer).get("success"):
                sys.exit(f"/api/save_local answered {status} {answer[:200]}")
            walls.append((time.perf_counter() - started) * 1000)
    except (socket.timeout, TimeoutError):
        walls = None
    stop.set()
    for thread in adders:
        thread.join(timeout=args.timeout)
    shown = "timeout timeout" if walls is None else f"{statistics.median(walls):.0f} {max(walls):.0f}"
    print(f"{shown} {sum(added)}")


def run_read_local(args):
    admin = login_cookie(args.port, args.password)
    conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=60)
    post_json(conn, "/api/user/add", {"username": "bench-viewer", "password": "viewer-pass", "role": "viewer"}, admin)
    response = post_json(conn, "/api/login", {"username": "bench-viewer", "password": "viewer-pass"})
    viewer = response.getheader("Set-Cookie").split(";", 1)[0]
    conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=args.timeout)
    started = time.perf_counter()
    try:
        status, answer = post_raw(conn, "/api/read_local", json.dumps({"filename": args.filename}), {"Cookie": viewer})
        wall = (time.perf_counter() - started) * 1000
        try:
            parsed = json.loads(answer)
            outcome = f"{'success' if parsed.get('success') else 'refused'}: {str(parsed.get('message', ''))[:40]}"
        except ValueError:
            outcome = f"status {status}, {len(answer)} bytes"
    except (OSError, http.client.HTTPException) as error:
        wall, outcome = (time.perf_counter() - started) * 1000, f"no answer ({error.__class__.__name__})"
    print(f"{wall:.0f} {outcome}")


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class RssSampler:
    """The largest resident memory of a process seen every 20 ms while it runs."""

    def __init__(self, pid):
        self.pid, self.peak, self.done = pid, rss_kib(pid), threading.Event()
        self.thread = threading.Thread(target=self.sample, daemon=True)
        self.thread.start()

    def sample(self):
        while not self.done.wait(0.02):
            self.peak = max(self.peak, rss_kib(self.pid))

    def stop(self):
        self.done.set()
        self.thread.join()
        return self.peak


def read_whole_answer(sock):
    """The bytes of one answer with a Content-Length, read to its end."""
    data = b""
    while b"\r\n\r\n" not in data:
        piece = sock.recv(PIECE)
        if not piece:
            return data
        data += piece
    head, _, body = data.partition(b"\r\n\r\n")
    length = int([line.split(b":", 1)[1] for line in head.split(b"\r\n") if line.lower().startswith(b"content-length:")][0])
    while len(body) < length:
        piece = sock.recv(PIECE)
        if not piece:
            break
        body += piece
    return head + b"\r\n\r\n" + body


def run_icon_flood(args):
    cookie = login_cookie(args.port, args.password)
    request = (f"GET /api/installer_icon?path={urllib.parse.quote(args.path, safe='')} HTTP/1.1\r\n"
               f"Host: bench\r\nCookie: {cookie}\r\n\r\n").encode()
    before = rss_kib(args.pid)
    sampler = RssSampler(args.pid)
    sockets = []
    for _ in range(args.count):
        # Nothing is read until the hold is over: most of each answer waits in the server.
        sock = socket.create_connection(("127.0.0.1", args.port))
        sock.sendall(request)
        sockets.append(sock)
    time.sleep(args.hold)
    peak = sampler.stop()
    whole = 0
    for sock in sockets:
        answer = read_whole_answer(sock)
        head, _, body = answer.partition(b"\r\n\r\n")
        whole += head.startswith(b"HTTP/1.1 200") and len(body) >= args.min_size
        sock.close()
    print(f"{before} {peak} {whole}")


def run_export(args):
    cookie = login_cookie(args.port, args.password)
    conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=600)
    query = f"?from={args.since}" if args.since else ""
    sampler = RssSampler(args.pid)
    started = time.perf_counter()
    conn.request("GET", "/api/logs/export" + query, headers={"Cookie": cookie})
    response = conn.getresponse()
    rows = size = 0
    while True:
        piece = response.read(PIECE)
        if not piece:
            break
        size += len(piece)
        rows += piece.count(b"\r\n")
    wall = time.perf_counter() - started
    peak = sampler.stop()
    if response.status != 200 or response.getheader("Content-Type", "").startswith("application/json"):
        sys.exit(f"the export was refused: {response.status}")
    print(f"{wall:.2f} {peak} {rows - 1} {size}")


def run_archive_pages(args):
    cookie = login_cookie(args.port, args.password)
    conn = http.client.HTTPConnection("127.0.0.1", args.port, timeout=600)

    def page(number):
        started = time.perf_counter()
        response = post_json(conn, "/api/logs/archive", {"page": number, "page_size": 50}, cookie)
        return (time.perf_counter() - started) * 1000, response.answer["total"]

    first, total = page(1)
    later = [page(number)[0] for number in (1, total // 100, total // 50) for _ in range(args.count)]
    print(f"{first:.1f} {statistics.median(later):.2f} {max(later):.2f} {total}")


# Each command: its function and its options (name, then argparse's keywords).
PID = ("--pid", {"type": int, "required": True})
PASSWORD = ("--password", {"required": True})
COMMANDS = {
    "bodies": (run_bodies, [("--path", {"default": "/api/login"}), ("--count", {"type": int, "default": 8}),
                            ("--size-mib", {"type": int, "default": 63}), ("--chunked", {"action": "store_true"})]),
    "accounts": (run_accounts, [PID, PASSWORD, ("--count", {"type": int, "default": 200}),
                                ("--warmup", {"type": int, "default": 5})]),
    "resumable": (run_resumable, [PID, PASSWORD, ("--file", {"required": True}), ("--times", {"type": int, "default": 1}),
                                  ("--name", {"default": "bench-tus.exe"}), ("--piece-mib", {"type": int, "default": 64})]),
    "resumable-many": (run_resumable_many, [PID, PASSWORD, ("--file", {"required": True}),
                                            ("--uploads", {"type": int, "default": 8}),
                                            ("--sent-mib", {"type": int, "default": 512}),
                                            ("--piece-mib", {"type": int, "default": 64})]),
    "upload": (run_upload, [PID, ("--file", {"required": True}), ("--times", {"type": int, "default": 1}),
                            ("--path", {"default": "/api/upload_installer"}),
                            ("--name", {"default": "bench.exe", "help": "the file name the form gives"}),
                            ("--password", {"help": "the admin's, for the form upload"}),
                            ("--put", {"action": "store_true"})]),
    "json-bodies": (run_json_bodies, [("--dir", {"required": True})]),
    "login-flood": (run_login_flood, [("--addresses", {"type": int, "default": 182}),
                                      ("--failures", {"type": int, "default": 10}),
                                      ("--body-limit", {"type": int, "default": 4096})]),
    "json-cost": (run_json_cost, [PID, ("--dir", {"required": True}), ("--repeat", {"type": int, "default": 5}),
                                  ("--path", {"default": "/api/change_password"}), ("--password", {}),
                                  ("--timeout", {"type": float, "default": 120})]),
    "post-loop": (run_post_loop, [("--file", {"required": True}), ("--path", {"default": "/api/change_password"}),
                                  ("--password", {}), ("--stop-file", {"required": True})]),
    "latency": (run_latency, [("--path", {"default": "/api/info"}), ("--connections", {"type": int, "default": 4}),
                              ("--seconds", {"type": float, "default": 10})]),
    "save-under-load": (run_save_under_load, [PASSWORD, ("--size-mb", {"type": int, "default": 2}),
                                              ("--count", {"type": int, "default": 5}),
                                              ("--timeout", {"type": float, "default": 60})]),
    "facts-one": (run_facts_one, [PID, PASSWORD, ("--path", {"required": True}),
                                  ("--timeout", {"type": float, "default": 300})]),
    "facts-scan": (run_facts_scan, [PASSWORD, ("--folder", {"required": True}), ("--catalogue", {"required": True}),
                                    ("--timeout", {"type": float, "default": 600})]),
    "icon-flood": (run_icon_flood, [PID, PASSWORD, ("--path", {"required": True}),
                                    ("--count", {"type": int, "default": 100}),
                                    ("--hold", {"type": float, "default": 3}),
                                    ("--min-size", {"type": int, "default": 1})]),
    "export": (run_export, [PID, PASSWORD, ("--since", {"default": "", "help": "the from day, YYYY-MM-DD"})]),
    "archive-pages": (run_archive_pages, [PASSWORD, ("--count", {"type": int, "default": 10})]),
    "read-local": (run_read_local, [PASSWORD, ("--filename", {"required": True}),
                                    ("--timeout", {"type": float, "default": 300})]),
}


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--port", type=int, required=True)
    commands = parser.add_subparsers(dest="command", required=True)
    for name, (run, options) in COMMANDS.items():
        command = commands.add_parser(name)
        for option, keywords in options:
            command.add_argument(option, **keywords)
        command.set_defaults(run=run)
    args = parser.parse_args()
    args.run(args)


if __name__ == "__main__":
    main()
