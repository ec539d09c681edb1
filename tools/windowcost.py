#!/usr/bin/env python3
"""What the window and the program cost over the floor, at the line's full rate.

The floor is the least a program can do on the same line (floor.c beside this script): wake when
bytes are readable, read them, find the frames, answer each "HIT" frame with "ACK", and write one
journal line per frame in one write per wake. This runs it, the program headless (--headless) and
the program with its window, one after the other in turn, for three rounds (the order rotates from
round to round), each on its own pseudo-terminal and driven by linerate.py's pacing: 1,828 frames
of 14 bytes a second (256000 baud), one frame in a hundred "HIT:000000" to address 7, which each
answers with "ACK". The program's installation is linerate.py's with 256 scripts, the last of
which answers the HIT; by default the other 255 match no frame (--busy-scripts: most frames
switch a record on, a log line and a repaint each).

The window is shown on an Xvfb of its own through the xcb platform, as on a desktop: painting
there goes through the X connection and its shared-memory images, which the offscreen platform
skips (--platform offscreen to compare). The X server's own CPU over the same time is printed
beside, not added.

Absolute figures vary with the machine's load, so only the ratios are meant to be compared: the
median CPU share of each against the floor's, and the reply latency (request's last byte written
to the answer's last byte read, all rounds pooled) beside the floor's.

    cc -O2 -o /tmp/floor tools/floor.c      # or pass floor.c itself to --floor (the default)
    python3 tools/windowcost.py [--program build/bin/kvortel] [--floor /tmp/floor]
                                [--seconds 20] [--rounds 3] [--platform xcb|offscreen]
                                [--busy-scripts] [--only floor,headless,windowed]

Exit status 0 when every run answered every request and journaled every frame (the program's in
order); 1 otherwise, with the temporary installation and journals kept. The goals (windowed at
most 1.5 times the floor, headless 1.2 times, p99 within 0.3 ms of the floor's) are reported,
not enforced: a loaded machine moves them.
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

import linerate  # beside this script: the pacing, the runs and the installation

FLOOR_SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "floor.c")
REQUEST_EVERY = 100
REQUEST_ADDRESS = linerate.PING_ADDRESS
REQUEST_TEXT = b"HIT:000000"
ANSWER_TEXT = b"ACK"
MODES = ("floor", "headless", "windowed")
BASELINE = "/base"  # the label's end for the --baseline program's runs
GOALS = {"headless": 1.2, "windowed": 1.5}
P99_MARGIN_MS = 0.3


def compile_floor(source, folder):
    binary = os.path.join(folder, "floor")
    subprocess.run(["cc", "-O2", "-o", binary, source], check=True)
    return binary


def start_xvfb():
    """An X server on a free display; returns it and the display's name."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"],
        pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if not number.strip():
        server.kill()
        raise RuntimeError("Xvfb did not start")
    return server, ":" + number.decode().strip()


def sequence(total):
    """The frames, which are requests, and the journal lines the program should write."""
    frames, awaited, expected = [], [], []
    status = 0
    for k in range(total):
        if k % REQUEST_EVERY == 0:
            address, text = REQUEST_ADDRESS, REQUEST_TEXT
        else:
            address, text = linerate.status_frame(status)
            status += 1
        frames.append(linerate.frame(address, text))
        awaited.append(k % REQUEST_EVERY == 0)
        expected.append(linerate.journal_line(address, text))
    return frames, awaited, expected


def wait_for_lines(path, count, timeout=5.0):
    """True once the file holds `count` lines, within the timeout."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            lines = open(path, "rb").read().count(b"\n")
        except OSError:
            lines = 0
        if lines >= count or time.monotonic() > deadline:
            return lines == count
        time.sleep(0.01)


def one_run(kind, number, options, folder, floor, display, xvfb):
    label, program, mode = kind
    warm_up = int(round(linerate.WARM_UP_S * 10**9 / linerate.FRAME_NS))
    total = warm_up + int(round(options.seconds * 10**9 / linerate.FRAME_NS))
    quit_after = linerate.WARM_UP_S + options.seconds + 120
    environment, watched = None, ()
    if mode == "floor":
        def command(port, journal):
            return [floor, port, journal]
    elif mode == "headless":
        command = linerate.program_command(program, folder, quit_after, ["--headless"])
    else:
        command = linerate.program_command(program, folder, quit_after)
        if display:
            environment = {"QT_QPA_PLATFORM": "xcb", "DISPLAY": display}
            watched = (xvfb.pid,)
    run = linerate.Run(folder, "%s-%d" % (label.replace("/", "-"), number), command, environment)
    try:
        if not run.wait_for_port():
            print("%-13s round %d: did not open the port" % (label, number))
            return None
        frames, awaited, expected = sequence(total)
        paced = linerate.pace(run, frames, awaited, warm_up, (REQUEST_ADDRESS, ANSWER_TEXT),
                              watched)
        if mode == "floor":
            # Its journal is a time and the text per frame.
            journal_ok = wait_for_lines(run.journal, total)
            alive = run.end()
        else:
            journal_ok = run.wait_for_journal(total) is not None
            alive = run.end()
            journal_ok = journal_ok and run.journaled_frames() == expected
        paced.cpu = 100 * paced.program_cpu / paced.window
        paced.server_cpu = 100 * paced.watched_cpu[0] / paced.window if watched else None
        paced.ok = journal_ok and alive and paced.answered == paced.requests
        latency = paced.latencies_ms
        print("%-13s round %d: CPU %5.2f %%%s  latency median %.2f ms p99 %.2f ms  answered %d/%d"
              "  journal %s  writes late p99 %.0f us  load %s%s"
              % (label, number, paced.cpu,
                 "" if paced.server_cpu is None else " (X server %.2f %%)" % paced.server_cpu,
                 linerate.percentile(latency, 0.5), linerate.percentile(latency, 0.99),
                 paced.answered, paced.requests, "ok" if journal_ok else "INCOMPLETE",
                 linerate.percentile(paced.late_us, 0.99), linerate.load_average(),
                 "" if alive else "  NOT running at the end"))
        sys.stdout.flush()
        return paced
    finally:
        if run.alive():
            run.end()


def summary(results, kinds):
    floor = results.get(kinds[0]) if kinds[0][2] == "floor" else None
    floor_cpu = statistics.median(r.cpu for r in floor) if floor else None
    floor_p99 = None
    print()
    # The ratio of the medians, and the median of each round's ratio to that round's floor, which
    # a load that comes and goes between rounds moves less.
    print("%-13s %-22s %7s %6s %9s %9s %9s" % ("", "CPU % of a core", "median", "ratio",
                                               "by round", "lat. med", "lat. p99"))
    verdicts = []
    for kind in kinds:
        runs = results.get(kind)
        if not runs:
            continue
        cpu = statistics.median(r.cpu for r in runs)
        pooled = sorted(x for r in runs for x in r.latencies_ms)
        p99 = linerate.percentile(pooled, 0.99)
        label, program, mode = kind
        if mode == "floor":
            floor_p99 = p99
        ratio = cpu / floor_cpu if floor_cpu else float("nan")
        by_round = (statistics.median(r.cpu / f.cpu for r, f in zip(runs, floor))
                    if floor else float("nan"))
        notes = []
        if runs[0].server_cpu is not None:
            notes.append("X server median %.2f %%" % statistics.median(r.server_cpu for r in runs))
        baseline = label.endswith(BASELINE)
        if mode in GOALS and floor_cpu and not baseline:
            within = ratio <= GOALS[mode]
            notes.append("goal <= %.1fx %s" % (GOALS[mode], "met" if within else "NOT met"))
            verdicts.append(within)
        if mode != "floor" and floor_p99 is not None:
            within = p99 <= floor_p99 + P99_MARGIN_MS
            notes.append("p99 %+.2f ms over the floor's %s" % (p99 - floor_p99,
                                                               "ok" if within else "TOO HIGH"))
            if not baseline:
                verdicts.append(within)
        print("%-13s %-22s %7.2f %5.2fx %8.2fx %6.2f ms %6.2f ms %s"
              % (label, " ".join("%.2f" % r.cpu for r in runs), cpu, ratio, by_round,
                 linerate.percentile(pooled, 0.5), p99, "; ".join(notes)))
    return verdicts


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=linerate.PROGRAM)
    parser.add_argument("--floor", default=FLOOR_SOURCE,
                        help="the floor program, or its C source to compile")
    parser.add_argument("--seconds", type=float, default=20.0,
                        help="measured time of each run, after a 2 s warm-up")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--platform", choices=("xcb", "offscreen"), default="xcb",
                        help="where the window is shown: an Xvfb of its own, or offscreen")
    parser.add_argument("--busy-scripts", action="store_true",
                        help="most frames switch a record on (default: only the HIT matches)")
    parser.add_argument("--only", default=",".join(MODES),
                        help="which of floor,headless,windowed to run")
    parser.add_argument("--baseline", metavar="PROGRAM",
                        help="another build of the program, run headless and windowed in the "
                             "same rounds (before and after a change, under the same load)")
    options = parser.parse_args()
    options.program = os.path.abspath(options.program)  # the program runs in the installation
    modes = [mode for mode in MODES if mode in options.only.split(",")]
    kinds = [(mode, options.program, mode) for mode in modes]
    programs = [options.program]
    if options.baseline:
        options.baseline = os.path.abspath(options.baseline)
        programs.append(options.baseline)
        kinds += [(mode + BASELINE, options.baseline, mode) for mode in modes if mode != "floor"]
    for program in programs:
        if not os.access(program, os.X_OK):
            print("no program at %s" % program)
            return 1

    folder = tempfile.mkdtemp(prefix="kvortel-windowcost-")
    floor = options.floor
    if floor.endswith(".c"):
        floor = compile_floor(floor, folder)
    linerate.write_installation(folder, options.busy_scripts, REQUEST_TEXT, ANSWER_TEXT)
    xvfb = display = None
    if "windowed" in modes and options.platform == "xcb":
        xvfb, display = start_xvfb()

    print("program         %s" % options.program)
    if options.baseline:
        print("baseline        %s (the %s runs)" % (options.baseline, BASELINE))
    print("floor           %s" % floor)
    print("window          %s" % ("Xvfb %s, xcb platform" % display if display else "offscreen"))
    print("scripts         %s" % ("busy: most frames switch a record on" if options.busy_scripts
                                  else "quiet: only the HIT is answered, nothing else matches"))
    print("pacing          %d frames/s of %d bytes, one HIT in %d; %.0f s warm-up + %.0f s "
          "measured a run, %d rounds"
          % (round(1e9 / linerate.FRAME_NS), linerate.FRAME_BYTES, REQUEST_EVERY,
             linerate.WARM_UP_S, options.seconds, options.rounds))
    print("load average    %s at the start (%d cores)" % (linerate.load_average(), os.cpu_count()))
    results = {kind: [] for kind in kinds}
    ok = True
    try:
        for number in range(1, options.rounds + 1):
            shift = (number - 1) % len(kinds)
            for kind in kinds[shift:] + kinds[:shift]:
                paced = one_run(kind, number, options, folder, floor, display, xvfb)
                if paced is None:
                    ok = False
                    continue
                ok = ok and paced.ok
                results[kind].append(paced)
    finally:
        if xvfb:
            xvfb.terminate()
            xvfb.wait()
    verdicts = summary(results, kinds)
    print("load average    %s at the end" % linerate.load_average())
    print("goals           %s" % ("all met" if verdicts and all(verdicts) else
                                  "not all met" if verdicts else "none compared"))
    return linerate.finish(folder, ok)


if __name__ == "__main__":
    sys.exit(main())
