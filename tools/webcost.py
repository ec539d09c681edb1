#!/usr/bin/env python3
"""What the web page's clients cost the program, with the line at its full rate.

Runs the headless program with its web page on loopback, on a pseudo-terminal written at the
line's exact rate (tools/linerate.py's pace: 256000 baud, 14-byte frames), three times:

  1. no clients;
  2. `--clients` WebSocket clients (50 by default) signed in as the local visitor and reading
     everything; every `--toggle-every`th frame switches object 1 on or off in turn, and each client
     notes when the state reaches it;
  3. one client that does the WebSocket handshake and then never reads.

Prints the program's CPU in each run, the latency from a switching frame's last byte written to
its state in the clients (median, p99, over all clients), and the program's resident memory in
runs 1 and 3 (peak and at the end).

    python3 tools/webcost.py [--program PATH] [--seconds 20] [--clients 50]

Exit status 0 when every run finished and every client saw the switches, 1 otherwise.
"""
import argparse
import base64
import json
import os
import select
import socket
import struct
import sys
import tempfile
import threading
import time

import linerate  # beside this script
import soak

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TOGGLE_ADDRESS = 9


def write_installation(folder):
    # Frames of other addresses match no script: each is logged (a log line to every client) only.
    soak.write_installation(folder, [b"event %d:on#on_on O1~" % TOGGLE_ADDRESS,
                                     b"event %d:off#on_off O1~" % TOGGLE_ADDRESS])


def free_port():
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    return port


class Client:
    """A WebSocket client on a plain socket: the handshake, then server frames parsed as they come
    (the server's frames are never masked). Only `states` for object 1 are looked at."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        origin = "http://127.0.0.1:%d" % port
        request = ("GET /live HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\n"
                   "Connection: Upgrade\r\nSec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n"
                   "Origin: %s\r\n\r\n" % (port, key, origin))
        self.sock.sendall(request.encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the server hung up on the handshake")
            head += chunk
        status = head.split(b"\r\n", 1)[0]
        if b" 101 " not in status:
            raise ConnectionError("handshake refused: %s" % status.decode(errors="replace"))
        self.buffer = head.split(b"\r\n\r\n", 1)[1]
        self.sock.setblocking(False)
        self.seen = []      # (perf_counter_ns, on) of every state of object 1
        self.messages = 0

    def fileno(self):
        return self.sock.fileno()

    def read(self):
        try:
            data = self.sock.recv(1 << 20)
        except BlockingIOError:
            return True
        if not data:
            return False
        now = time.perf_counter_ns()
        self.buffer += data
        while True:
            message, used = self.parse(self.buffer)
            if used == 0:
                break
            self.buffer = self.buffer[used:]
            if message is not None:
                self.take(message, now)
        return True

    @staticmethod
    def parse(data):
        if len(data) < 2:
            return None, 0
        opcode, length = data[0] & 0x0F, data[1] & 0x7F
        at = 2
        if length == 126:
            if len(data) < 4:
                return None, 0
            length, at = struct.unpack(">H", data[2:4])[0], 4
        elif length == 127:
            if len(data) < 10:
                return None, 0
            length, at = struct.unpack(">Q", data[2:10])[0], 10
        if len(data) < at + length:
            return None, 0
        payload = data[at:at + length]
        return (payload if opcode in (1, 0) else None), at + length

    def take(self, payload, now):
        self.messages += 1
        if b'"states"' not in payload[:40] and b'"snapshot"' not in payload[:40]:
            return
        message = json.loads(payload)
        for pos, on, _error, _warning in message.get("objects", []):
            if pos == 1:
                self.seen.append((now, on))


def cpu_share(pid, seconds_fn):
    before = linerate.cpu_seconds(pid)
    started = time.monotonic()
    seconds_fn()
    return (linerate.cpu_seconds(pid) - before) / (time.monotonic() - started)


def paced_run(program, folder, name, seconds, toggle_every, on_started=None):
    """Runs the program at the line's rate for `seconds` after a 2 s warm-up; returns the CPU
    share over the measured part, the write time of every switching frame, and peak/end RSS."""
    port = free_port()
    command = linerate.program_command(program, folder, seconds + 60,
                                       ["--headless", "--web", "127.0.0.1:%d" % port])
    run = linerate.Run(folder, name, command)
    result = {"ok": False, "port": port}
    try:
        if not run.wait_for_port():
            print("%s: the program did not open the port" % name)
            return result
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline:
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)
        context = on_started(port) if on_started else None
        warm_up = int(round(linerate.WARM_UP_S * 1e9 / linerate.FRAME_NS))
        total = warm_up + int(round(seconds * 1e9 / linerate.FRAME_NS))
        switches = []
        peak_rss = 0
        t0 = time.perf_counter_ns()
        cpu_start = window_start = None
        for k in range(total):
            due = t0 + (k + 1) * linerate.FRAME_NS
            while time.perf_counter_ns() < due:
                run.drain()
            if k == warm_up:
                cpu_start, window_start = linerate.cpu_seconds(run.pid), time.monotonic()
            if k % toggle_every == 0:
                on = (k // toggle_every) % 2 == 0
                linerate.write_all(run.master, soak.frame(TOGGLE_ADDRESS, b"on" if on else b"off"))
                if k >= warm_up:
                    switches.append((time.perf_counter_ns(), on))
            else:
                linerate.write_all(run.master, soak.frame(k % 200 + 10, b"status:%03d" % (k % 320)))
            if k % 2000 == 0:
                peak_rss = max(peak_rss, linerate.proc_status_kib(run.pid, "VmRSS:"))
        result["cpu"] = (linerate.cpu_seconds(run.pid) - cpu_start) / (time.monotonic() - window_start)
        time.sleep(0.5)
        result["end_rss"] = linerate.proc_status_kib(run.pid, "VmRSS:")
        result["peak_rss"] = max(peak_rss, result["end_rss"])
        result["switches"] = switches
        result["context"] = context
        result["ok"] = run.alive()
        return result
    finally:
        if run.alive():
            run.end()


class Readers(threading.Thread):
    """Reads every client in one thread, as they come."""

    def __init__(self, clients):
        super().__init__(daemon=True)
        self.clients = clients
        self.running = True

    def run(self):
        while self.running:
            ready, _, _ = select.select(self.clients, [], [], 0.1)
            for client in ready:
                client.read()


def latencies_ms(switches, seen):
    """For each state a client saw, the time since the latest switch to that value written before
    it (the newest state is what a client is sent)."""
    result = []
    j = 0
    latest = {}
    for when, on in seen:
        while j < len(switches) and switches[j][0] <= when:
            latest[switches[j][1]] = switches[j][0]
            j += 1
        if on in latest:
            result.append((when - latest[on]) / 1e6)
    return result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=linerate.PROGRAM)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--clients", type=int, default=50)
    parser.add_argument("--toggle-every", type=int, default=50,
                        help="every Nth frame switches object 1 (default 50: about 37 a second)")
    options = parser.parse_args()
    options.program = os.path.abspath(options.program)
    folder = tempfile.mkdtemp(prefix="kvortel-webcost-")
    write_installation(folder)
    print("program         %s" % options.program)
    print("load average    %s at the start (%d cores)" % (linerate.load_average(), os.cpu_count()))
    ok = True

    bare = paced_run(options.program, folder, "bare", options.seconds, options.toggle_every)
    ok &= bare["ok"]

    readers = []

    def connect_all(port):
        clients = [Client(port) for _ in range(options.clients)]
        reader = Readers(clients)
        reader.start()
        readers.append(reader)
        return clients

    crowd = paced_run(options.program, folder, "clients", options.seconds, options.toggle_every,
                      connect_all)
    ok &= crowd["ok"]
    time.sleep(0.5)
    for reader in readers:
        reader.running = False
        reader.join()
    all_latencies = []
    missing = 0
    for client in crowd.get("context") or []:
        values = latencies_ms(crowd["switches"], client.seen)
        missing += not values
        all_latencies.extend(values)
        client.sock.close()
    all_latencies.sort()
    ok &= bool(all_latencies) and missing == 0

    def one_stalled(port):
        stalled = Client(port)
        stalled.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
        return stalled

    stalled = paced_run(options.program, folder, "stalled", options.seconds, options.toggle_every,
                        one_stalled)
    ok &= stalled["ok"]
    if stalled.get("context"):
        stalled["context"].sock.close()

    print("load average    %s at the end" % linerate.load_average())
    print("CPU             no clients %.1f %%, %d clients %.1f %%, one client not reading %.1f %%"
          % (100 * bare.get("cpu", 0), options.clients, 100 * crowd.get("cpu", 0),
             100 * stalled.get("cpu", 0)))
    print("latency         frame -> state in the clients: median %.2f ms, p99 %.2f ms "
          "(%d states, %d clients without any)"
          % (linerate.percentile(all_latencies, 0.5), linerate.percentile(all_latencies, 0.99),
             len(all_latencies), missing))
    print("resident        no clients: peak %.1f MB, end %.1f MB; one client not reading: "
          "peak %.1f MB, end %.1f MB"
          % (bare.get("peak_rss", 0) / 1024, bare.get("end_rss", 0) / 1024,
             stalled.get("peak_rss", 0) / 1024, stalled.get("end_rss", 0) / 1024))
    return linerate.finish(folder, ok)


if __name__ == "__main__":
    sys.exit(main())
