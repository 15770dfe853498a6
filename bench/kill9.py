#!/usr/bin/env python3
"""The kill -9 storm: Kitbay is killed at random moments while clients change
accounts back to back, then started again on the same data folder, round
after round. Every change the server answered as done must be in users.json,
its entry in the log's archive and, when among the newest 2000, in the log;
no document may be damaged. Prints one line per round and a total; exits 1 on
any lost entry or damaged document.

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
        lost = 0
        for round_number in range(1, args.rounds + 1):
            process = subprocess.Popen([program], cwd=folder, env=environment, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            wait_for_server(process)
            stop = threading.Event()
            answered = [[] for _ in range(args.clients)]
            clients = [threading.Thread(target=add_users, args=(f"r{round_number}c{c}", answered[c], stop))
                       for c in range(args.clients)]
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
            faults = check(os.path.join(folder, "data"), acknowledged)
            lost += len(faults)
            print(f"round {round_number}: {len(made)} answered changes, {len(faults)} faults")
            for fault in faults[:10]:
                print("  " + fault)
        print(f"{args.rounds} kills, {len(acknowledged)} answered changes, {lost} lost or damaged")
        sys.exit(1 if lost else 0)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
