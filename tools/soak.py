#!/usr/bin/env python3
"""Soak test: the real program under a full line for a while.

Starts build/bin/kvortel offscreen on a pseudo-terminal with 256 action scripts, writes
back-to-back frames with 10-byte texts for SECONDS, samples the program's resident memory, and
then checks that every frame sent is in the journal, in order.

    python3 tools/soak.py [SECONDS]       (default 60)
"""
import os
import select
import subprocess
import sys
import tempfile
import time
import tty

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.path.join(ROOT, "build", "bin", "kvortel")


def frame(address, text):
    checksum = (35 + address + sum(text)) % 256
    return bytes([35, address, checksum, len(text)]) + text


def write_installation(folder, action_scripts=None):
    """A one-module, one-object installation with the given action script lines (default: 256
    `event A:status:NNN#on_on O1` lines) and no time scripts."""
    from struct import pack
    # A 64 x 64 white 24-bit bitmap for the plan and the icons.
    row = b"\xff" * (64 * 3)
    pixels = row * 64
    header = b"BM" + pack("<IHHI", 54 + len(pixels), 0, 0, 54)
    info = pack("<IiiHHIIiiII", 40, 64, 64, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    bitmap = header + info + pixels
    os.makedirs(os.path.join(folder, "Object"))
    for name in ("plan.bmp", "Object/chip.bmp", "Object/question.bmp"):
        open(os.path.join(folder, name), "wb").write(bitmap)
    open(os.path.join(folder, "modules.txt"), "wb").write(b"1\r\n1~M~30~30~\r\n")
    open(os.path.join(folder, "objects.txt"), "wb").write(b"1\r\n1~1~O~40~40~\r\n")
    open(os.path.join(folder, "functions.txt"), "wb").write(b"0\r\n")
    if action_scripts is None:
        action_scripts = [b"event %d:status:%03d#on_on O1~" % (i % 200, i) for i in range(256)]
    scripts = [b"%d" % len(action_scripts)] + action_scripts + [b"0"]
    open(os.path.join(folder, "scripts.txt"), "wb").write(b"\r\n".join(scripts) + b"\r\n")
    open(os.path.join(folder, "Ini.ini"), "wb").write(
        b"[Options]\r\nfile_BMP=plan.bmp\r\nfile_Module=modules.txt\r\nfile_Object_=objects.txt"
        b"\r\nfile_Function_=functions.txt\r\nfile_Script=scripts.txt\r\ncommunication=1\r\n")


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 60.0
    folder = tempfile.mkdtemp(prefix="kvortel-soak-")
    write_installation(folder)
    master, slave = os.openpty()
    tty.setraw(slave)
    slave_name = os.ttyname(slave)
    os.close(slave)
    journal = os.path.join(folder, "journal.log")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    program = subprocess.Popen(
        [PROGRAM, "--ini", os.path.join(folder, "Ini.ini"), "--port", slave_name, "--baud",
         "256000", "--log", journal, "--quit-after", str(seconds + 15)],
        cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    poller = select.poll()
    poller.register(master, 0)
    deadline = time.time() + 20
    while time.time() < deadline and any(e & select.POLLHUP for _, e in poller.poll(10)):
        time.sleep(0.02)

    frames = [frame(i % 200, b"status:%03d" % i) for i in range(256)]
    block = b"".join(frames)
    sent = 0
    samples = []
    start = time.time()
    next_sample = start
    while time.time() - start < seconds:
        os.write(master, block)  # blocks while the program is behind: the line's own pace
        sent += len(frames)
        while True:  # the program answers nothing, but keep its output side drained
            ready, _, _ = select.select([master], [], [], 0)
            if not ready:
                break
            os.read(master, 65536)
        if time.time() >= next_sample:
            samples.append((round(time.time() - start), rss_kib(program.pid)))
            next_sample += 5
    elapsed = time.time() - start
    program.wait()

    received = [line.split(b"\t", 1)[1] for line in open(journal, "rb").read().splitlines()
                if b"\t# " in line]
    expected = [b"# %d %d 10 status:%03d" % (i % 200, (35 + i % 200 + sum(b"status:%03d" % i)) % 256,
                                              i) for i in range(256)]
    in_order = all(line == expected[n % 256] for n, line in enumerate(received))
    print("frames sent      %d in %.1f s: %.0f frames/s, %.0f bytes/s"
          % (sent, elapsed, sent / elapsed, sent * 14 / elapsed))
    print("frames journaled %d, in order: %s" % (len(received), in_order))
    print("resident memory  " + ", ".join("%ds %d MiB" % (t, kib // 1024) for t, kib in samples))
    print("exit code        %d; installation and journal in %s" % (program.returncode, folder))
    return 0 if len(received) == sent and in_order and program.returncode == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
