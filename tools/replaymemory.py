#!/usr/bin/env python3
"""Peak resident memory of --replay over a long journal.

Writes a temporary installation (one module, two objects, action scripts that answer frames,
time scripts that run every second) and a journal of about SIZE megabytes: a month or more of a
busy line, frames and the lines their scripts wrote, with a start line now and then. Replays it
with the real program (output to /dev/null) and reports the program's peak resident memory, which
must not grow with the journal.

    python3 tools/replaymemory.py [--program PATH] [--megabytes 1024] [--keep]

Exit status 0 when the replay ran and stayed under --limit megabytes resident (100 by default).
"""
import argparse
import datetime
import os
import resource
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PROGRAM = os.path.join(ROOT, "build", "bin", "kvortel")


def checksum(address, text):
    return (35 + address + sum(text)) % 256


def frame_line(address, text):
    return "# %d %d %d %s" % (address, checksum(address, text.encode()), len(text), text)


def write_installation(folder):
    files = {
        "Ini.ini": "[Options]\r\nfile_Module=modules.txt\r\nfile_Object_=objects.txt\r\n"
                   "file_Function_=functions.txt\r\nfile_Script=scripts.txt\r\n",
        "modules.txt": "1\r\n5~Hall~50~50~\r\n",
        "objects.txt": "2\r\n1~1~Boiler~120~120~\r\n2~1~Lamp~50~150~\r\n",
        "functions.txt": "0\r\n",
        "scripts.txt": "3\r\nevent 5:PING#do 5:PONG;on_on O1~\r\n"
                       "event 5:TEMP 21#warning_off M1~\r\nevent 7:DOOR#error_on O2~\r\n"
                       "2\r\ntime 0:0:0#do 9:MINUTE~\r\n!time 0:0:99#reply~\r\n",
    }
    for name, text in files.items():
        with open(os.path.join(folder, name), "w", newline="") as f:
            f.write(text)


def write_journal(path, megabytes):
    """Ten frames a second, each with the line its script wrote; a start line every day."""
    target = megabytes * 1024 * 1024
    texts = [(5, "PING"), (5, "TEMP 21"), (7, "DOOR"), (5, "TEMP 22")]
    lines = [frame_line(a, t) for a, t in texts]
    answers = ["do  do  5:PONG", "Warning OFF M 1", "Error ON O 2", ""]
    second = datetime.datetime(2026, 1, 1)
    written = 0
    with open(path, "w", encoding="ascii", newline="\n") as out:
        n = 0
        while written < target:
            stamp = second.strftime("%Y-%m-%d %H:%M:%S")
            chunk = []
            if n % 86400 == 0:
                chunk.append("%s.001\tKvortel 0.002.0018 started\n" % stamp)
            for tenth in range(10):
                k = (n + tenth) % len(lines)
                chunk.append("%s.%d50\t%s\n" % (stamp, tenth, lines[k]))
                if answers[k]:
                    chunk.append("%s.%d51\t%s\n" % (stamp, tenth, answers[k]))
            text = "".join(chunk)
            out.write(text)
            written += len(text)
            second += datetime.timedelta(seconds=1)
            n += 1
    return written, n


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--program", default=PROGRAM)
    parser.add_argument("--megabytes", type=int, default=1024)
    parser.add_argument("--limit", type=int, default=100, help="megabytes resident allowed")
    parser.add_argument("--keep", action="store_true", help="keep the temporary folder")
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)

    folder = tempfile.mkdtemp(prefix="kvortel-replaymemory-")
    try:
        write_installation(folder)
        journal = os.path.join(folder, "journal.log")
        started = time.monotonic()
        size, seconds = write_journal(journal, args.megabytes)
        print("journal: %.0f MB, %d seconds (%.1f days), written in %.0f s"
              % (size / 2**20, seconds, seconds / 86400, time.monotonic() - started))
        started = time.monotonic()
        with open(os.devnull, "w") as devnull:
            result = subprocess.run(
                [args.program, "--replay", journal, "--ini", os.path.join(folder, "Ini.ini")],
                cwd=folder, stdout=devnull, stderr=subprocess.PIPE, text=True)
        elapsed = time.monotonic() - started
        peak_mb = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss / 1024
        if result.stderr:
            sys.stderr.write(result.stderr)
        print("replay: exit status %d, %.0f s, peak resident %.1f MB (limit %d MB)"
              % (result.returncode, elapsed, peak_mb, args.limit))
        return 0 if result.returncode == 0 and peak_mb < args.limit else 1
    finally:
        if args.keep:
            print("kept", folder)
        else:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
