#!/usr/bin/env python3
"""What an attack on the web page costs the line, side by side with the same program left alone.

Runs the headless program over a pseudo-terminal at the line's exact rate (tools/linerate.py's
pace, one frame in 16 a ping its scripts answer), with its web page under TLS on loopback, users,
and a history file of `--changes` changes (5 million by default) of one record over the last 30
days. Rounds of `--seconds` alternate, `--rounds` times each:

  quiet:  nothing but a browser with a session loading the page once a second;
  attack: the same browser, and from a process of its own
            - wrong sign-ins, `--signins` a second (50), each from another loopback address;
            - a signed-in client asking the 30-day timeline of that record in a loop;
            - `--hostile` connections (200) held from rotating addresses: a quarter idle, a
              quarter trickling a request a byte at a time, a quarter with a TLS handshake begun
              and left, a quarter sending WebSocket upgrades without a session over and over;
              each one the program hangs up on is opened again.

Prints, for each kind of round, the scripted reply's median, p99 and worst (from a ping's last
byte written to its answer's last byte read), the browser's page loads (the page, plan.json and
plan.png on a new connection: median, worst, how many took over 1 s or failed), and what the
attacker got (sign-ins answered by status, history answers, hostile connections reopened).

    python3 tools/webattack.py [--program PATH] [--seconds 20] [--rounds 2] [--changes 5000000]

Exit status 0 when the attack rounds kept the reply median within 1.2x and p99 within 2 ms of the
quiet rounds' and every page load took under 1 s; 1 otherwise.
"""
import argparse
import collections
import multiprocessing
import os
import random
import socket
import sqlite3
import ssl
import subprocess
import sys
import tempfile
import threading
import time
import urllib.parse

import linerate  # beside this script
from webcost import free_port

USERS = {"olga": ("operator", "the right password"), "anna": ("operator", "another one")}


def prepare(program, folder, port, changes):
    """The installation, its certificate, users and a history of `changes` changes of O1."""
    linerate.write_installation(folder, False)
    subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                    "ec_paramgen_curve:prime256v1", "-nodes", "-days", "30", "-subj",
                    "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1", "-keyout",
                    os.path.join(folder, "web.key"), "-out", os.path.join(folder, "web.crt")],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(os.path.join(folder, "Ini.ini"), "ab") as ini:
        ini.write(b"[Web]\r\nListen=127.0.0.1:%d\r\nCertFile=web.crt\r\nKeyFile=web.key\r\n"
                  b"UsersFile=web-users\r\n[History]\r\nFile=history.sqlite\r\n" % port)
    for name, (role, password) in USERS.items():
        subprocess.run([program, "--ini", os.path.join(folder, "Ini.ini"), "--add-user", name,
                        "--role", role], input=password.encode() + b"\n", check=True, cwd=folder,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The program makes the file; the changes are then added as if kept over 30 days.
    command = linerate.program_command(program, folder, 30, ["--headless"])
    run = linerate.Run(folder, "prepare", command)
    file = os.path.join(folder, "history.sqlite")
    deadline = time.monotonic() + 30
    while not os.path.exists(file) and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(1.5)
    run.end()
    db = sqlite3.connect(file)
    row = db.execute("SELECT id FROM records WHERE kind = 'O' AND position = 1").fetchone()
    if row is None:
        db.execute("INSERT INTO records (kind, position, code, name) VALUES ('O', 1, 1, 'O')")
        row = db.execute("SELECT id FROM records WHERE kind = 'O' AND position = 1").fetchone()
    record = row[0]
    now = int(time.time() * 1000)
    start = now - 30 * 86400 * 1000
    step = (now - start) // max(1, changes)
    db.execute("DROP INDEX IF EXISTS changes_by_record")
    db.execute("DROP INDEX IF EXISTS changes_by_time")
    db.executemany("INSERT INTO changes (time_ms, record, flags) VALUES (?, ?, ?)",
                   ((start + i * step, record, i % 2) for i in range(changes)))
    db.execute("CREATE INDEX changes_by_record ON changes (record, time_ms)")
    db.execute("CREATE INDEX changes_by_time ON changes (time_ms)")
    db.commit()
    db.close()


def tls_context():
    # Made once: loading the system's authorities for each connection would cost this tool more
    # than the program's whole side of the attack. The test's own certificate is not checked.
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    return context


TLS = tls_context()


def connect(port, source=None, tls=True, timeout=10):
    raw = socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                   source_address=(source, 0) if source else None)
    return TLS.wrap_socket(raw) if tls else raw


def read_answer(sock):
    """One HTTP answer: (status, body), or (0, b"") when the connection ended first."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            return 0, b""
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    lines = head.split(b"\r\n")
    status = int(lines[0].split()[1])
    length = 0
    for line in lines[1:]:
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            return 0, b""
        body += chunk
    return status, body


def request(port, method, path, body=b"", cookie=None):
    head = "%s %s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: https://127.0.0.1:%d\r\n" % (
        method, path, port, port)
    if cookie:
        head += "Cookie: %s\r\n" % cookie
    if method == "POST":
        head += ("Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n"
                 % len(body))
    return head.encode() + b"\r\n" + body


def sign_in(port, name, password):
    sock = connect(port)
    form = urllib.parse.urlencode({"name": name, "password": password}).encode()
    sock.sendall(request(port, "POST", "/login", form))
    data = b""
    while b"\r\n\r\n" not in data:
        data += sock.recv(65536)
    sock.close()
    for line in data.split(b"\r\n"):
        if line.lower().startswith(b"set-cookie:"):
            return line.split(b":", 1)[1].split(b";")[0].strip().decode()
    raise RuntimeError("no session for %s: %r" % (name, data[:200]))


def source_addresses():
    """Loopback addresses to take turns with, as an attacker takes turns in a /64."""
    while True:
        for b in range(1, 255):
            for c in range(2, 255):
                yield "127.0.%d.%d" % (b, c)


class Browser(threading.Thread):
    """A browser with a session loading the page on a new connection once a second."""

    def __init__(self, port, cookie):
        super().__init__(daemon=True)
        self.port, self.cookie = port, cookie
        self.loads = []  # (started, seconds or None when it failed)
        self.stop = threading.Event()

    def run(self):
        while not self.stop.is_set():
            started = time.monotonic()
            try:
                sock = connect(self.port, timeout=5)
                ok = True
                for path in ("/", "/plan.json", "/plan.png"):
                    sock.sendall(request(self.port, "GET", path, cookie=self.cookie))
                    status, _ = read_answer(sock)
                    ok = ok and status == 200
                sock.close()
                self.loads.append((started, time.monotonic() - started if ok else None))
            except OSError:
                self.loads.append((started, None))
            self.stop.wait(max(0.0, 1.0 - (time.monotonic() - started)))


def attack(port, cookie, signins_per_second, hostile, history_client, stop, counts):
    """The attacker's process: its threads until `stop` is set; tallies into `counts`. On a real
    site the attacker's own work is done on other machines: here it runs at the lowest priority,
    so that what is measured is what the program's side of the attack costs the line, not this
    tool's Python."""
    os.nice(19)
    addresses = source_addresses()
    lock = threading.Lock()

    def tally(key, n=1):
        with lock:
            counts[key] = counts.get(key, 0) + n

    def next_address():
        with lock:
            return next(addresses)

    def signins():
        names = ["anna", "olga", "admin", "root", "house"]
        pool = []
        k = 0
        while not stop.is_set():
            due = time.monotonic() + 1.0 / signins_per_second
            source = next_address()
            name = names[k % len(names)]
            k += 1

            def one(source=source, name=name, k=k):
                try:
                    sock = connect(port, source, timeout=10)
                    sock.sendall(request(port, "POST", "/login",
                                         ("name=%s&password=wrong%d" % (name, k)).encode()))
                    status, _ = read_answer(sock)
                    sock.close()
                    tally("sign-in %d" % status)
                except OSError as error:
                    tally("sign-in failed (%s)" % type(error).__name__)
            thread = threading.Thread(target=one, daemon=True)
            thread.start()
            pool.append(thread)
            pool = [t for t in pool if t.is_alive()]
            time.sleep(max(0.0, due - time.monotonic()))

    def history():
        now = int(time.time() * 1000)
        path = "/history/timeline?record=O1&since=%d&until=%d&width=1000" % (
            now - 30 * 86400 * 1000, now)
        while not stop.is_set():
            try:
                sock = connect(port, timeout=30)
                while not stop.is_set():
                    sock.sendall(request(port, "GET", path, cookie=cookie))
                    status, _ = read_answer(sock)
                    tally("history %d" % status)
                    if status == 0:
                        break
                    if status == 503:
                        time.sleep(0.1)
                sock.close()
            except OSError as error:
                tally("history failed (%s)" % type(error).__name__)

    def hostile_one(kind):
        upgrade = ("GET /live HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
                   "Sec-WebSocket-Version: 13\r\nOrigin: https://127.0.0.1:%d\r\n\r\n"
                   % (port, port)).encode()
        trickle = request(port, "GET", "/")
        while not stop.is_set():
            try:
                sock = connect(port, next_address(), tls=kind not in ("half-open TLS", "idle"),
                               timeout=30)
                tally("hostile %s opened" % kind)
                if kind == "idle":
                    sock.recv(1)  # until hung up on
                elif kind == "half-open TLS":
                    sock.sendall(b"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03")
                    sock.recv(1)
                elif kind == "trickling":
                    for byte in trickle:
                        if stop.wait(1.0):
                            break
                        sock.sendall(bytes([byte]))
                else:  # upgrades without a session, again and again
                    while not stop.is_set():
                        sock.sendall(upgrade)
                        if read_answer(sock)[0] == 0:
                            break
                        time.sleep(0.05)
                sock.close()
            except OSError:
                pass
            stop.wait(0.05)

    threads = []
    if signins_per_second > 0:
        threads.append(threading.Thread(target=signins, daemon=True))
    if history_client:
        threads.append(threading.Thread(target=history, daemon=True))
    kinds = ["idle", "trickling", "half-open TLS", "upgrades"]
    threads += [threading.Thread(target=hostile_one, args=(kinds[i % 4],), daemon=True)
                for i in range(hostile)]
    for thread in threads:
        thread.start()
    stop.wait()
    time.sleep(0.5)


def round_frames(seconds, warm_up_s):
    warm_up = int(round(warm_up_s * 10**9 / linerate.FRAME_NS))
    total = warm_up + int(round(seconds * 10**9 / linerate.FRAME_NS))
    frames, is_ping = [], []
    for k in range(total):
        if k % linerate.PING_EVERY == 0:
            frames.append(linerate.frame(linerate.PING_ADDRESS, linerate.PING_TEXT))
        else:
            frames.append(linerate.frame(*linerate.status_frame(k)))
        is_ping.append(k % linerate.PING_EVERY == 0)
    return frames, is_ping, warm_up


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=linerate.PROGRAM)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--changes", type=int, default=5_000_000)
    parser.add_argument("--signins", type=float, default=50.0)
    parser.add_argument("--hostile", type=int, default=200)
    parser.add_argument("--no-history-client", action="store_true",
                        help="leave out the client asking history questions")
    options = parser.parse_args()
    options.program = os.path.abspath(options.program)
    folder = tempfile.mkdtemp(prefix="kvortel-webattack-")
    port = free_port()
    print("program         %s" % options.program)
    print("load average    %s at the start (%d cores)" % (linerate.load_average(), os.cpu_count()))
    started = time.monotonic()
    prepare(options.program, folder, port, options.changes)
    print("history         %d changes of O1 over 30 days (%.0f s to make)"
          % (options.changes, time.monotonic() - started))

    rounds = ["quiet", "attack"] * options.rounds
    command = linerate.program_command(
        options.program, folder, 60 + len(rounds) * (options.seconds + 10), ["--headless"])
    run = linerate.Run(folder, "attack", command)
    results = collections.defaultdict(lambda: {"latencies": [], "loads": [], "answered": True})
    counts = multiprocessing.Manager().dict()
    ok = True
    try:
        if not run.wait_for_port():
            print("the program did not open the port")
            return linerate.finish(folder, False)
        time.sleep(2)  # the web page's start
        cookie = sign_in(port, "olga", USERS["olga"][1])
        for number, kind in enumerate(rounds):
            stop = multiprocessing.Event()
            attacker = None
            if kind == "attack":
                attacker = multiprocessing.Process(
                    target=attack, args=(port, cookie, options.signins, options.hostile,
                                         not options.no_history_client, stop, counts))
                attacker.start()
            browser = Browser(port, cookie)
            browser.start()
            frames, is_ping, warm_up = round_frames(options.seconds, 2.0 if number == 0 else 1.0)
            paced = linerate.pace(run, frames, is_ping, warm_up,
                                  (linerate.PING_ADDRESS, linerate.PONG_TEXT),
                                  [attacker.pid] if attacker else [])
            browser.stop.set()
            browser.join()
            if attacker:
                stop.set()
                attacker.join(10)
                if attacker.is_alive():
                    attacker.kill()
            result = results[kind]
            result["latencies"] += paced.latencies_ms
            result["answered"] = result["answered"] and paced.answered == paced.requests
            result["loads"] += [seconds for _, seconds in browser.loads]
            print("round %d %-6s  reply median %.2f ms, p99 %.2f ms, max %.2f ms (%d of %d "
                  "answered); CPU: program %.0f %%, attacker %.0f %%, this tool %.0f %%"
                  % (number + 1, kind, linerate.percentile(paced.latencies_ms, 0.5),
                     linerate.percentile(paced.latencies_ms, 0.99),
                     paced.latencies_ms[-1] if paced.latencies_ms else float("nan"),
                     paced.answered, paced.requests, 100 * paced.program_cpu / paced.window,
                     100 * sum(paced.watched_cpu) / paced.window,
                     100 * paced.own_cpu / paced.window))
        alive = run.end()
    finally:
        if run.alive():
            run.end()

    print()
    quiet, attacked = results["quiet"], results["attack"]
    for kind in ("quiet", "attack"):
        latencies = sorted(results[kind]["latencies"])
        loads = results[kind]["loads"]
        done = sorted(s for s in loads if s is not None)
        print("%-6s  reply median %.2f ms, p99 %.2f ms, max %.2f ms over %d pings; page loads: "
              "%d, median %.0f ms, max %.0f ms, %d over 1 s, %d failed"
              % (kind, linerate.percentile(latencies, 0.5), linerate.percentile(latencies, 0.99),
                 latencies[-1] if latencies else float("nan"), len(latencies), len(loads),
                 1000 * linerate.percentile(done, 0.5) if done else float("nan"),
                 1000 * done[-1] if done else float("nan"),
                 sum(1 for s in done if s > 1.0), sum(1 for s in loads if s is None)))
    print("attacker got    %s" % ", ".join("%s: %d" % item for item in sorted(counts.items())))
    q = sorted(quiet["latencies"])
    a = sorted(attacked["latencies"])
    median_ratio = linerate.percentile(a, 0.5) / linerate.percentile(q, 0.5)
    p99_gap = linerate.percentile(a, 0.99) - linerate.percentile(q, 0.99)
    loads_ok = all(s is not None and s < 1.0 for s in quiet["loads"] + attacked["loads"])
    print("under attack    median %.2fx the quiet rounds' (goal 1.2x), p99 %+.2f ms (goal 2 ms); "
          "every page load under 1 s: %s" % (median_ratio, p99_gap, loads_ok))
    ok = (alive and quiet["answered"] and attacked["answered"] and median_ratio <= 1.2
          and p99_gap <= 2.0 and loads_ok)
    return linerate.finish(folder, ok)


if __name__ == "__main__":
    sys.exit(main())
