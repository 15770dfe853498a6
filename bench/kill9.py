#!/usr/bin/env python3
"""The kill -9 storm: Kitbay is killed at random moments while clients change
accounts back to back and one sends a resumable upload in PATCHes, then
started again on the same data folder, round after round. Every change the
server answered as done must be in users.json, its entry in the log's archive
and, when among the newest 2000, in the log; no document may be damaged. The
upload resumes in the next round from the offset the server then states,
which is never behind one it answered and never beyond the bytes on disk; a
finished one is stored whole. Prints one line per round and a total; exits 1
on any lost entry, damaged document or wrong upload.

Runs the program on port 5823, so it belongs in a network of its own:
  unshare -rn sh -c 'ip link set lo up; python3 bench/kill9.py build/linux/kitbay'
"""
import argparse
import glob
import http.client
import json
import os
import random
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

PORT = 5823
PASSWORD = "Kill9-Admin-2026"
UPLOAD = random.Random(7).randbytes(48 * 1024 * 1024)
TUS = {"Tus-Resumable": "1.0.0"}


def post(conn, path, body, cookie=None):
    headers = {"Content-Type": "application/json"}
    if cookie:
        headers["Cookie"] = cookie
    conn.request("POST", path, body=json.dumps(body), headers=headers)
    response = conn.getresponse()
    return response, json.loads(response.read())


def wait_for_server(process):
    for _ in range(200):
        if process.poll() is not None:
            sys.exit("the server ended at start")
        try:
            conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=2)
            conn.request("GET", "/api/info")
            conn.getresponse().read()
            return
        except OSError:
            time.sleep(0.05)
    sys.exit("the server did not answer")


def add_users(prefix, acknowledged, stop):
    try:
        conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=10)
        response, answer = post(conn, "/api/login", {"username": "admin", "password": PASSWORD})
        cookie = response.getheader("Set-Cookie").split(";", 1)[0]
        i = 0
        while not stop.is_set():
            name = f"{prefix}-{i}"
            i += 1
            _, answer = post(conn, "/api/user/add", {"username": name, "password": "pw-" + name, "role": "viewer"}, cookie)
            if answer.get("success"):
                acknowledged.append(name)
    except (OSError, http.client.HTTPException, ValueError):
        pass  # killed mid-request: that change was never answered


class Uploader:
    """Sends UPLOAD by PATCHes of 1 to 8 MiB; remembers the offsets answered."""

    def __init__(self):
        self.url = None
        self.answered = 0  # the highest offset a 204 stated for self.url
        self.finished = 0

    def run(self, stop):
        try:
            conn = http.client.HTTPConnection("127.0.0.1", PORT, timeout=30)
            response, _ = post(conn, "/api/login", {"username": "admin", "password": PASSWORD})
            cookie = {"Cookie": response.getheader("Set-Cookie").split(";", 1)[0]}
            while not stop.is_set():
                if self.url is None:
                    conn.request("POST", "/api/uploads/", headers={**TUS, **cookie, "Upload-Length": str(len(UPLOAD)),
                                                                   "Upload-Metadata": "filename a2lsbDkuZXhl"})
                    response = conn.getresponse()
                    response.read()
                    self.url, self.answered = response.getheader("Location"), 0
                conn.request("HEAD", self.url, headers={**TUS, **cookie})
                response = conn.getresponse()
                response.read()
                offset = int(response.getheader("Upload-Offset"))
                if offset < self.answered:
                    self.fault = f"{self.url}: HEAD states {offset}, a PATCH had answered {self.answered}"
                while offset < len(UPLOAD) and not stop.is_set():
                    piece = UPLOAD[offset:offset + random.randint(1, 8) * 1024 * 1024]
                    conn.request("PATCH", self.url, body=piece, headers={**TUS, **cookie, "Upload-Offset": str(offset),
                                 "Content-Type": "application/offset+octet-stream"})
                    response = conn.getresponse()
                    response.read()
                    offset = int(response.getheader("Upload-Offset"))
                    self.answered = max(self.answered, offset)
                if offset == len(UPLOAD):
                    conn.request("GET", self.url, headers=cookie)
                    answer = json.loads(conn.getresponse().read())
                    if not answer.get("success") and not self.moved_at_kill:
                        self.fault = f"{self.url}: finished as {answer}"
                    self.moved_at_kill = False
                    self.url = None
                    self.finished += 1
        except (OSError, http.client.HTTPException, ValueError, TypeError):
            pass  # killed mid-request

    fault = None
    # Killed between the move of the bytes to their stored name and the entry:
    # the file stays without an entry, as a form upload's would.
    moved_at_kill = False

    def check(self, data):
        """The upload's faults once the server is gone."""
        faults = [self.fault] if self.fault else []
        self.fault = None
        if self.url is None:
            return faults
        upload_id = self.url.rsplit("/", 1)[1]
        try:
            with open(os.path.join(data, "uploads", f".kitbay-upload-{upload_id}.json"), encoding="utf-8") as text:
                state = json.load(text)
        except (OSError, ValueError) as error:
            return faults + [f"{upload_id}: state unreadable: {error}"]
        if "result" in state:
            return faults
        stated = state["offset"]
        if stated < self.answered:
            faults.append(f"{upload_id}: a restart would state {stated}, a PATCH had answered {self.answered}")
        part_path = os.path.join(data, "uploads", f".kitbay-upload-{upload_id}.part")
        if stated == len(UPLOAD) and not os.path.exists(part_path):
            self.moved_at_kill = True
            return faults
        with open(part_path, "rb") as part:
            held = part.read(stated)
        if held != UPLOAD[:stated]:
            faults.append(f"{upload_id}: the {stated} bytes stated are not those sent ({len(held)} on disk)")
        return faults


def check(data, acknowledged):
    """Lost entries and damaged documents, as texts."""
    faults = []
    documents = {}
    for name in ("users.json", "operation_logs.json"):
        path = os.path.join(data, name)
        try:
            with open(path, encoding="utf-8-sig") as text:
                documents[name] = json.load(text)
        except (OSError, ValueError) as error:
            faults.append(f"{name} damaged: {error}")
    archived = ""
    for month in glob.glob(os.path.join(data, "logs", "operations-*.jsonl")):
        with open(month, encoding="utf-8", errors="replace") as text:
            archived += text.read()
    users = documents.get("users.json", {})
    log_details = {entry.get("detail") for entry in documents.get("operation_logs.json", [])}
    for name in acknowledged:
        if name not in users:
            faults.append(f"{name}: answered as added, not in users.json")
        if f"添加用户: {name} (viewer)" not in archived:
            faults.append(f"{name}: answered as added, no entry in the archive")
    # The log keeps its newest 2000: the newest answered changes must be there.
    for name in acknowledged[-100:]:
        if f"添加用户: {name} (viewer)" not in log_details and len(documents.get("operation_logs.json", [])) < 2000:
            faults.append(f"{name}: answered as added, no entry in the log")
    return faults


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("program")
    parser.add_argument("--page", default=os.path.join(os.path.dirname(__file__), "..", "resources", "kitbay.html"))
    parser.add_argument("--rounds", type=int, default=20)
    parser.add_argument("--clients", type=int, default=4)
    args = parser.parse_args()
    folder = tempfile.mkdtemp(prefix="kitbay-kill9-")
    try:
        program = os.path.join(folder, "kitbay")
        shutil.copy(args.program, program)
        os.makedirs(os.path.join(folder, "resources"))
        shutil.copy(args.page, os.path.join(folder, "resources", "kitbay.html"))
        environment = dict(os.environ, KITBAY_ADMIN_PASSWORD=PASSWORD)
        acknowledged = []
        uploader = Uploader()
        lost = 0
        for round_number in range(1, args.rounds + 1):
            process = subprocess.Popen([program], cwd=folder, env=environment, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for_server(process)
            stop = threading.Event()
            answered = [[] for _ in range(args.clients)]
            clients = [threading.Thread(target=add_users, args=(f"r{round_number}c{c}", answered[c], stop))
                       for c in range(args.clients)]
            clients.append(threading.Thread(target=uploader.run, args=(stop,)))
            for client in clients:
                client.start()
            time.sleep(random.uniform(0.2, 1.0))
            os.kill(process.pid, signal.SIGKILL)
            process.wait()
            stop.set()
            for client in clients:
                client.join()
            made = [name for names in answered for name in names]
            acknowledged += made
            faults = check(os.path.join(folder, "data"), acknowledged) + uploader.check(os.path.join(folder, "data"))
            lost += len(faults)
            print(f"round {round_number}: {len(made)} answered changes, upload at {uploader.answered} "
                  f"({uploader.finished} finished), {len(faults)} faults")
            for fault in faults[:10]:
                print("  " + fault)
        print(f"{args.rounds} kills, {len(acknowledged)} answered changes, {uploader.finished} uploads finished, "
              f"{lost} lost or damaged")
        sys.exit(1 if lost else 0)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
