#!/usr/bin/env python3
"""The whole program at the line's exact rate, then flooded.

Builds a temporary installation with 256 action scripts, of which exactly one replies
("event 7:ping:00000#do 7:pong:00000~"), and runs the real program offscreen on a
pseudo-terminal, twice:

  1. Line rate: frames with 10-byte texts written at exactly 25,600 bytes/s (256000 baud, ten bits
     a byte), each at the moment its last byte would have come off a real line. One frame in 16 is
     the ping. After a warm-up, measures the program's CPU share and the time from a ping's
     last byte written to its reply's last byte read back; checks that every frame is journaled,
     in order, and that every ping was answered.
  2. Flood: frames (none answered) written back to back as fast as the pseudo-terminal takes them
     for a while; measures how fast they reach the journal and the peak resident memory.

    python3 tools/linerate.py [--program PATH] [--seconds 20] [--flood-seconds 10] [--quiet-scripts]

Exit status 0 when every frame was journaled in order and every ping answered, 1 otherwise; the
temporary installation and its journals are kept only on a failure.
"""
import argparse
import os
import resource
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
import tty

import soak  # beside this script: the installation both drive

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.path.join(ROOT, "build", "bin", "kvortel")

BYTES_PER_SECOND = 25600           # 256000 baud, 10 bits a byte
FRAME_BYTES = 14                   # 4-byte header + 10-byte text
FRAME_NS = FRAME_BYTES * 10**9 // BYTES_PER_SECOND  # 546875 ns, exact
assert FRAME_NS * BYTES_PER_SECOND == FRAME_BYTES * 10**9
PING_EVERY = 16
WARM_UP_S = 2.0
PING_ADDRESS = 7
PING_TEXT = b"ping:00000"
PONG_TEXT = b"pong:00000"
STATUS_CYCLE = 320                 # status:000..255 match a script, status:256..319 match none
CLOCK_TICK = os.sysconf("SC_CLK_TCK")


def checksum(address, text):
    return (35 + address + sum(text)) % 256


def frame(address, text):
    return bytes([35, address, checksum(address, text), len(text)]) + text


def status_frame(j):
    j %= STATUS_CYCLE
    return j % 200, b"status:%03d" % j


def journal_line(address, text):
    return b"# %d %d %d %s" % (address, checksum(address, text), len(text), text)


def write_installation(folder, busy, request=PING_TEXT, reply=PONG_TEXT):
    # Busy: most frames match a script that switches a record on (a log line and a repaint each).
    # Quiet: the scripts wait for texts that never come, so a frame is logged and tried only.
    wanted = b"status" if busy else b"absent"
    scripts = [b"event %d:%s:%03d#on_on O1~" % (i % 200, wanted, i) for i in range(255)]
    # The only script that answers, placed last so that every script is tried for a request.
    scripts.append(b"event %d:%s#do %d:%s~" % (PING_ADDRESS, request, PING_ADDRESS, reply))
    soak.write_installation(folder, scripts)


def proc_status_kib(pid, key):
    try:
        with open("/proc/%d/status" % pid) as status:
            for line in status:
                if line.startswith(key):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def cpu_seconds(pid):
    # The scheduler's nanoseconds on a CPU, summed over the threads: the utime and stime ticks of
    # /proc/PID/stat are 10 ms apart, too coarse for a few per cent of a core over seconds.
    if os.path.exists("/proc/%d/schedstat" % pid):
        total = 0
        for thread in os.listdir("/proc/%d/task" % pid):
            try:
                with open("/proc/%d/task/%s/schedstat" % (pid, thread)) as schedstat:
                    total += int(schedstat.read().split()[0])
            except OSError:
                pass  # the thread ended meanwhile
        return total / 1e9
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICK  # utime, stime


def own_cpu_seconds():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return usage.ru_utime + usage.ru_stime


def load_average():
    return " ".join(open("/proc/loadavg").read().split()[:3])


def percentile(sorted_values, fraction):
    if not sorted_values:
        return float("nan")
    index = min(len(sorted_values) - 1, max(0, int(round(fraction * (len(sorted_values) - 1)))))
    return sorted_values[index]


class ReplyParser:
    """Frames out of the bytes the program writes, resynchronising on anything malformed."""

    def __init__(self):
        self.buffer = bytearray()
        self.dropped = 0

    def feed(self, data):
        self.buffer += data
        frames = []
        buffer = self.buffer
        while True:
            start = buffer.find(b"#")
            if start < 0:
                self.dropped += len(buffer)
                buffer.clear()
                break
            if start:
                self.dropped += start
                del buffer[:start]
            if len(buffer) < 4 or len(buffer) < 4 + buffer[3]:
                break
            size = buffer[3]
            text = bytes(buffer[4:4 + size])
            if buffer[2] != checksum(buffer[1], text):
                self.dropped += 1
                del buffer[:1]
                continue
            frames.append((buffer[1], text))
            del buffer[:4 + size]
        return frames


EXTRA_ARGUMENTS = []  # --mqtt HOST:PORT when the run publishes to a broker


def start_broker(folder):
    """A mosquitto on a free loopback port with a subscriber taking everything the program
    publishes, as a dashboard would; returns the port and the two processes."""
    probe = socket.socket()
    probe.bind(("127.0.0.1", 0))
    port = probe.getsockname()[1]
    probe.close()
    config = os.path.join(folder, "mosquitto.conf")
    with open(config, "w") as out:
        out.write("listener %d 127.0.0.1\nallow_anonymous true\npersistence false\n" % port)
        if os.geteuid() == 0:
            out.write("user root\n")
    broker = subprocess.Popen(["mosquitto", "-c", config], stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    time.sleep(0.5)
    subscriber = subprocess.Popen(["mosquitto_sub", "-p", str(port), "-h", "127.0.0.1", "-t",
                                   "kvortel/#"], stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
    return port, [subscriber, broker]


def program_command(program, folder, quit_after, arguments=()):
    """The program's command line for a Run: the installation in `folder`, the line at 256000
    baud, and `arguments` after the usual ones."""
    def command(port, journal):
        return ([program, "--ini", os.path.join(folder, "Ini.ini"), "--port", port, "--baud",
                 "256000", "--log", journal, "--quit-after", "%d" % quit_after]
                + EXTRA_ARGUMENTS + list(arguments))
    return command


class Run:
    """One start of a program on a fresh pseudo-terminal, with its own journal. `command` gives
    its command line from the terminal's name and the journal's; `environment` is added to this
    one's, after QT_QPA_PLATFORM=offscreen."""

    def __init__(self, folder, name, command, environment=None):
        self.journal = os.path.join(folder, name + ".log")
        self.master, slave = os.openpty()
        tty.setraw(slave)
        slave_name = os.ttyname(slave)
        os.close(slave)
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        env.update(environment or {})
        self.process = subprocess.Popen(
            command(slave_name, self.journal), cwd=folder, env=env, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)
        self.pid = self.process.pid

    def wait_for_port(self, timeout=30.0):
        """True once the program holds the other side open (the master stops reporting a hang-up)."""
        poller = select.poll()
        poller.register(self.master, 0)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline and self.process.poll() is None:
            if not any(e & select.POLLHUP for _, e in poller.poll(10)):
                return True
            time.sleep(0.01)
        return False

    def alive(self):
        return self.process.poll() is None

    def drain(self):
        while select.select([self.master], [], [], 0)[0]:
            try:
                if not os.read(self.master, 65536):
                    break
            except OSError:
                break

    def journaled_frames(self):
        try:
            data = open(self.journal, "rb").read()
        except OSError:
            return []
        return [line.split(b"\t", 1)[1] for line in data.splitlines() if b"\t# " in line]

    def wait_for_journal(self, count, stall_timeout=10.0, overall_timeout=600.0):
        """Polls the journal until it holds `count` frame lines; returns the perf_counter_ns when
        that was seen, or None when the journal stopped growing first."""
        offset = 0
        seen = 0
        tail = b""
        started = last_progress = time.monotonic()
        with open(self.journal, "rb") as journal:
            while True:
                size = os.fstat(journal.fileno()).st_size
                if size > offset:
                    journal.seek(offset)
                    chunk = journal.read(size - offset)
                    offset += len(chunk)
                    now = time.perf_counter_ns()
                    data = tail + chunk
                    cut = data.rfind(b"\n") + 1
                    seen += data.count(b"\t# ", 0, cut)
                    tail = data[cut:]
                    last_progress = time.monotonic()
                    if seen >= count:
                        return now
                elif (time.monotonic() - last_progress > stall_timeout
                      or time.monotonic() - started > overall_timeout):
                    return None
                time.sleep(0.002)

    def end(self):
        """Ends the program (its --quit-after is only a safety net); True when it was still
        running, i.e. had neither crashed nor quit early."""
        was_alive = self.alive()
        if was_alive:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        return was_alive


def write_all(fd, data):
    view = memoryview(data)
    while view:
        view = view[os.write(fd, view):]


class Paced:
    """What pace() measured over the counted frames."""

    def __init__(self, **fields):
        self.__dict__.update(fields)


def pace(run, frames, awaited, warm_up_frames, reply, watched=()):
    """Writes `frames` to the run's line at the line's exact rate, each at the moment its last
    byte would have come off a real line, reading what comes back meanwhile. A frame k with
    `awaited[k]` set is to be answered by the frame `reply` (address, text), in order. From frame
    `warm_up_frames` on, counts the CPU of the run and of the `watched` processes, how late the
    writes were, and the time from a request's last byte written to its answer's last byte read;
    then waits up to 5 s for the last answers."""
    master = run.master
    parser = ReplyParser()
    pending = []        # write time of every request; those from pending_head on are unanswered
    pending_head = 0
    latencies = []      # (index into pending, ns)
    request_frames = []
    late_ns = []
    other_replies = 0
    answered = 0
    perf = time.perf_counter_ns

    def read_replies():
        nonlocal pending_head, other_replies, answered
        data = os.read(master, 65536)
        now = perf()
        for answer in parser.feed(data):
            if answer == reply and pending_head < len(pending):
                latencies.append((pending_head, now - pending[pending_head]))
                pending_head += 1
                answered += 1
            else:
                other_replies += 1

    program_cpu_start = own_cpu_start = None
    window_start = first_counted_write = None
    t0 = perf()
    for k, data in enumerate(frames):
        due = t0 + (k + 1) * FRAME_NS
        while True:
            wait = due - perf()
            if wait <= 0:
                break
            if select.select([master], [], [], wait / 1e9)[0]:
                read_replies()
        if k == warm_up_frames:
            program_cpu_start, own_cpu_start = cpu_seconds(run.pid), own_cpu_seconds()
            watched_start = [cpu_seconds(pid) for pid in watched]
            window_start = perf()
        write_all(master, data)
        written = perf()
        if k >= warm_up_frames:
            late_ns.append(written - due)
            if k == warm_up_frames:
                first_counted_write = written
        if awaited[k]:
            pending.append(written)
            request_frames.append(k)
    last_write = written
    program_cpu = cpu_seconds(run.pid) - program_cpu_start
    own_cpu = own_cpu_seconds() - own_cpu_start
    watched_cpu = [cpu_seconds(pid) - before for pid, before in zip(watched, watched_start)]
    window = (last_write - window_start) / 1e9

    deadline = time.monotonic() + 5
    while pending_head < len(pending) and time.monotonic() < deadline:
        if select.select([master], [], [], 0.05)[0]:
            read_replies()

    counted = len(frames) - warm_up_frames
    return Paced(
        program_cpu=program_cpu, own_cpu=own_cpu, watched_cpu=watched_cpu, window=window,
        # Bytes after the first counted frame, over the time from its write to the last one's.
        send_rate=(counted - 1) * FRAME_BYTES * 1e9 / max(1, last_write - first_counted_write),
        late_us=sorted(ns / 1e3 for ns in late_ns),
        latencies_ms=sorted(ns / 1e6 for index, ns in latencies
                            if request_frames[index] >= warm_up_frames),
        requests=len(pending), answered=answered, other_replies=other_replies,
        stray_bytes=parser.dropped)


def line_rate_phase(program, folder, seconds):
    warm_up_frames = int(round(WARM_UP_S * 10**9 / FRAME_NS))
    counted_frames = int(round(seconds * 10**9 / FRAME_NS))
    total = warm_up_frames + counted_frames
    run = Run(folder, "line-rate", program_command(program, folder, WARM_UP_S + seconds + 120))
    result = {"ok": False}
    try:
        if not run.wait_for_port():
            print("line rate: the program did not open the port")
            return result

        # The whole sequence up front, so that the sending loop does nothing but wait and write.
        frames, expected, is_ping = [], [], []
        status = 0
        for k in range(total):
            if k % PING_EVERY == 0:
                address, text = PING_ADDRESS, PING_TEXT
            else:
                address, text = status_frame(status)
                status += 1
            frames.append(frame(address, text))
            expected.append(journal_line(address, text))
            is_ping.append(k % PING_EVERY == 0)

        paced = pace(run, frames, is_ping, warm_up_frames, (PING_ADDRESS, PONG_TEXT))

        # Then the journal.
        journal_done = run.wait_for_journal(total)
        alive = run.end()

        received = run.journaled_frames()
        in_order = received == expected
        first_bad = next((n for n, (a, b) in enumerate(zip(received, expected)) if a != b), None)

        counted = paced.latencies_ms
        late = paced.late_us
        print("line rate phase (%d frames, %.0f s warm-up + %.0f s measured, one ping in %d)"
              % (total, WARM_UP_S, seconds, PING_EVERY))
        print("  send rate       %.1f bytes/s over the measured window (target %d); writes late "
              "by median %.0f us, p99 %.0f us, max %.0f us"
              % (paced.send_rate, BYTES_PER_SECOND, percentile(late, 0.5),
                 percentile(late, 0.99), late[-1] if late else float("nan")))
        print("  program CPU     %.1f %% of one core (%.2f s in %.1f s)"
              % (100 * paced.program_cpu / paced.window, paced.program_cpu, paced.window))
        print("  this tool's CPU %.1f %% of one core" % (100 * paced.own_cpu / paced.window))
        print("  replies         %d of %d pings answered%s; %d other frames, %d stray bytes"
              % (paced.answered, paced.requests,
                 "" if paced.answered == paced.requests else " (MISSING)",
                 paced.other_replies, paced.stray_bytes))
        print("  reply latency   %d samples: median %.2f ms, p90 %.2f ms, p99 %.2f ms, max %.2f ms"
              % (len(counted), percentile(counted, 0.5), percentile(counted, 0.9),
                 percentile(counted, 0.99), counted[-1] if counted else float("nan")))
        print("  journal         %d of %d frames, in order: %s%s%s"
              % (len(received), total, in_order,
                 "" if first_bad is None else " (first difference at frame %d)" % first_bad,
                 "" if journal_done else " (journal stopped growing)"))
        print("  program         %s at the end" % ("still running" if alive else "NOT running"))
        result["ok"] = in_order and paced.answered == paced.requests and alive
        return result
    finally:
        if run.alive():
            run.end()


def flood_phase(program, folder, seconds):
    run = Run(folder, "flood", program_command(program, folder, seconds + 660))
    result = {"ok": False}
    try:
        if not run.wait_for_port():
            print("flood: the program did not open the port")
            return result
        time.sleep(1.0)  # let it settle, so that start-up is not counted
        idle_rss = proc_status_kib(run.pid, "VmRSS:")

        peak = [idle_rss]
        timeline = []  # (seconds, KiB) every 2 s, to tell growth from a plateau
        stop = threading.Event()

        def sample_memory():
            started = time.monotonic()
            while not stop.wait(0.1):
                rss = proc_status_kib(run.pid, "VmRSS:")
                peak[0] = max(peak[0], rss)
                elapsed = time.monotonic() - started
                if elapsed >= 2 * len(timeline):
                    timeline.append((elapsed, rss))

        sampler = threading.Thread(target=sample_memory, daemon=True)
        sampler.start()

        block_frames = [status_frame(j) for j in range(STATUS_CYCLE)]
        block = b"".join(frame(a, t) for a, t in block_frames)
        sent = 0
        program_cpu_start, own_cpu_start = cpu_seconds(run.pid), own_cpu_seconds()
        first_write = time.perf_counter_ns()
        while time.perf_counter_ns() - first_write < seconds * 10**9:
            write_all(run.master, block)  # blocks while the program is behind
            sent += STATUS_CYCLE
            run.drain()  # the program answers none of these; keep its output side empty anyway
        last_write = time.perf_counter_ns()
        own_cpu = own_cpu_seconds() - own_cpu_start
        journaled_at = run.wait_for_journal(sent)
        program_cpu = cpu_seconds(run.pid) - program_cpu_start
        catch_up_end = time.perf_counter_ns()
        stop.set()
        sampler.join()
        peak[0] = max(peak[0], proc_status_kib(run.pid, "VmRSS:"))
        high_water = proc_status_kib(run.pid, "VmHWM:")
        alive = run.end()

        received = run.journaled_frames()
        expected = [journal_line(a, t) for a, t in block_frames]
        in_order = (len(received) == sent
                    and all(line == expected[n % STATUS_CYCLE] for n, line in enumerate(received)))
        writing = (last_write - first_write) / 1e9
        print("flood phase (%.0f s of back-to-back frames, none answered)" % seconds)
        print("  written         %d frames in %.2f s: %.0f frames/s, %.0f bytes/s"
              % (sent, writing, sent / writing, sent * FRAME_BYTES / writing))
        if journaled_at is not None:
            total = (journaled_at - first_write) / 1e9
            print("  journaled       %d frames in %.2f s from the first write: %.0f frames/s "
                  "(the last one %.2f s after the last write)"
                  % (sent, total, sent / total, (journaled_at - last_write) / 1e9))
        else:
            print("  journaled       INCOMPLETE: the journal stopped growing")
        busy = (catch_up_end - first_write) / 1e9
        print("  program CPU     %.1f %% of one core until journaled; this tool's CPU %.1f %% "
              "while writing" % (100 * program_cpu / busy, 100 * own_cpu / writing))
        print("  resident memory %d MiB idle, peak %d MiB sampled every 100 ms (VmHWM %d MiB)"
              % (idle_rss // 1024, peak[0] // 1024, high_water // 1024))
        print("                  " + ", ".join("%.0fs %d" % (t, kib // 1024) for t, kib in timeline))
        print("  journal         %d of %d frames, in order: %s" % (len(received), sent, in_order))
        print("  program         %s at the end" % ("still running" if alive else "NOT running"))
        result["ok"] = in_order and journaled_at is not None and alive
        return result
    finally:
        if run.alive():
            run.end()


def finish(folder, ok):
    """The verdict line and the exit status; the temporary installation is removed on success and
    kept for a look on a failure."""
    if ok:
        shutil.rmtree(folder, ignore_errors=True)
        print("PASS")
    else:
        print("FAIL; installation and journals kept in %s" % folder)
    return 0 if ok else 1


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=PROGRAM)
    parser.add_argument("--seconds", type=float, default=20.0,
                        help="measured time at the line's rate, after a 2 s warm-up")
    parser.add_argument("--flood-seconds", type=float, default=10.0)
    parser.add_argument("--quiet-scripts", action="store_true",
                        help="the 255 other scripts match no frame (default: most frames match)")
    parser.add_argument("--mqtt", action="store_true",
                        help="publish to a local mosquitto with a subscriber taking everything")
    options = parser.parse_args()
    options.program = os.path.abspath(options.program)  # the program runs in the installation
    if not os.access(options.program, os.X_OK):
        print("no program at %s" % options.program)
        return 1

    folder = tempfile.mkdtemp(prefix="kvortel-linerate-")
    write_installation(folder, not options.quiet_scripts)
    broker_processes = []
    if options.mqtt:
        port, broker_processes = start_broker(folder)
        EXTRA_ARGUMENTS.extend(["--mqtt", "127.0.0.1:%d" % port])
        print("mqtt            publishing to mosquitto on port %d, one subscriber" % port)
    print("program         %s" % options.program)
    print("scripts         %s" % ("quiet: only the ping is answered, nothing else matches"
                                  if options.quiet_scripts else
                                  "busy: most frames switch a record on, the ping is answered"))
    print("load average    %s at the start (%d cores)" % (load_average(), os.cpu_count()))
    line_rate = line_rate_phase(options.program, folder, options.seconds)
    flood = flood_phase(options.program, folder, options.flood_seconds)
    print("load average    %s at the end" % load_average())
    for process in broker_processes:
        process.kill()
        process.wait()
    # The flood's journal alone is some 15 MB: the installation goes unless a failure needs it.
    return finish(folder, line_rate["ok"] and flood["ok"])


if __name__ == "__main__":
    sys.exit(main())
