#!/usr/bin/env python3
"""What keeping the history costs the program, with the line at its full rate.

Runs the headless program on a pseudo-terminal written at the line's exact rate (tools/linerate.py's
pace: 256000 baud, 14-byte frames, about 1,829 a second), where every `--change-every`th frame
(10 by default) switches object 1 on or off in turn, so that each of them is a change the history
keeps. Alternates runs with the history off ([History] File empty) and on, `--rounds` times each,
and prints the program's CPU in each, the changes the file holds after each run that kept one,
and what the file grows by in a day at this rate.

    python3 tools/historycost.py [--program PATH] [--seconds 20] [--rounds 2] [--change-every 10]

Exit status 0 when every run lasted and every change reached the file, 1 otherwise.
"""
import argparse
import os
import sqlite3
import sys
import tempfile
import time

import linerate  # beside this script
import soak

SWITCH_ADDRESS = 9


def write_installation(folder, history):
    soak.write_installation(folder, [b"event %d:on#on_on O1~" % SWITCH_ADDRESS,
                                     b"event %d:off#on_off O1~" % SWITCH_ADDRESS])
    with open(os.path.join(folder, "Ini.ini"), "ab") as ini:
        ini.write(b"[History]\r\nFile=%s\r\n" % (b"history.sqlite" if history else b""))


def paced_run(program, folder, name, seconds, change_every):
    """The program at the line's rate for `seconds` after the warm-up; returns its CPU share over
    the measured part, the switching frames written, and whether it lasted."""
    command = linerate.program_command(program, folder, seconds + 60, ["--headless"])
    run = linerate.Run(folder, name, command)
    result = {"ok": False, "switches": 0}
    try:
        if not run.wait_for_port():
            print("%s: the program did not open the port" % name)
            return result
        warm_up = int(round(linerate.WARM_UP_S * 1e9 / linerate.FRAME_NS))
        total = warm_up + int(round(seconds * 1e9 / linerate.FRAME_NS))
        t0 = time.perf_counter_ns()
        cpu_start = window_start = None
        for k in range(total):
            due = t0 + (k + 1) * linerate.FRAME_NS
            while time.perf_counter_ns() < due:
                run.drain()
            if k == warm_up:
                cpu_start, window_start = linerate.cpu_seconds(run.pid), time.monotonic()
            if k % change_every == 0:
                on = (k // change_every) % 2 == 0
                linerate.write_all(run.master, soak.frame(SWITCH_ADDRESS, b"on" if on else b"off"))
                result["switches"] += 1
            else:
                linerate.write_all(run.master, soak.frame(k % 200 + 10, b"status:%03d" % (k % 320)))
        result["cpu"] = (linerate.cpu_seconds(run.pid) - cpu_start) / (time.monotonic() - window_start)
        result["seconds"] = (time.perf_counter_ns() - t0) / 1e9
        time.sleep(1.5)  # the last second's batch
        result["ok"] = run.alive()
        return result
    finally:
        if run.alive():
            run.end()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", default=linerate.PROGRAM)
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--rounds", type=int, default=2)
    parser.add_argument("--change-every", type=int, default=10)
    options = parser.parse_args()
    options.program = os.path.abspath(options.program)
    print("program         %s" % options.program)
    print("load average    %s at the start (%d cores)" % (linerate.load_average(), os.cpu_count()))
    ok = True
    cpu = {False: [], True: []}
    growth = []
    parent = tempfile.mkdtemp(prefix="kvortel-historycost-")
    for round_number in range(options.rounds):
        for history in (False, True):
            name = "%s-%d" % ("on" if history else "off", round_number + 1)
            folder = os.path.join(parent, name)
            os.makedirs(folder)
            write_installation(folder, history)
            result = paced_run(options.program, folder, name, options.seconds,
                               options.change_every)
            ok &= result["ok"]
            cpu[history].append(100 * result.get("cpu", 0))
            line = "run %-8s    CPU %.1f %%" % (name, cpu[history][-1])
            if history:
                file = os.path.join(folder, "history.sqlite")
                db = sqlite3.connect("file:%s?mode=ro" % file, uri=True)
                changes = db.execute("SELECT count(*) FROM changes").fetchone()[0]
                db.close()
                size = os.path.getsize(file)
                empty = 12 * 4096  # the layout alone: one page for each table and index
                per_day = (size - empty) / result["seconds"] * 86400
                growth.append(per_day)
                line += ", %d of %d changes in the file, %.1f MB, %.0f MB a day at this rate" % (
                    changes, result["switches"], size / 1e6, per_day / 1e6)
                ok &= changes == result["switches"]
            print(line)
    mean = {key: sum(values) / len(values) for key, values in cpu.items()}
    print("load average    %s at the end" % linerate.load_average())
    print("CPU             history off %.1f %%, on %.1f %% (mean of %d runs each): %+.1f points"
          % (mean[False], mean[True], options.rounds, mean[True] - mean[False]))
    print("growth          %.0f MB a day with a change every %d frames (%.0f changes a second)"
          % (sum(growth) / len(growth) / 1e6, options.change_every,
             1e9 / linerate.FRAME_NS / options.change_every))
    return linerate.finish(parent, ok)


if __name__ == "__main__":
    sys.exit(main())
