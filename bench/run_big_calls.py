#!/usr/bin/env python3
"""How long a window command waits while big page calls are on their way.

The program (norvel_main_loop_bench: the real program with a 5 ms timer on
its main loop) runs in the end-to-end harness (own X server, D-Bus session
and HTTPS test panel on loopback) with a page that times `window_is_maximized`
from the page's call to its answer: idle; 50 ms after a call of about 100 MB
(a string of ASCII, of `\\u0001` escapes, or of two-byte characters); and
every 20 ms during a `backup_save` of four 50 MB exports (about 266 MB of
JSON). For each phase it prints the page's median and longest wait and the
longest time the program's main loop did not come round (no window command
can be answered then). The page's wait also holds the engine's own time to
hand a big body to the program, which the window call queues behind. Prints
the median and spread over the runs; nothing is asserted.
"""

import argparse
import os
import statistics
import sys

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

FIGURES = [
    ("idle", "idle"),
    ("after 100 MB ASCII", "ascii"),
    ("after 100 MB \\u0001", "escapes"),
    ("after 100 MB two-byte", "multibyte"),
    ("during 4 x 50 MB save", "save"),
]


def one_run(session, binary, go_file, timeout):
    if os.path.exists(go_file):
        os.unlink(go_file)
    before = len(session.panel.reports("big"))
    prog = session.launch(binary=binary)
    try:
        session.wait_window(timeout)
        open(go_file, "w").close()
        report = session.panel.wait_report("big", timeout, count=before + 1)[-1]
        if not prog.alive():
            raise harness.HarnessError("the program ended: %s" % prog.stderr()[-2000:])
    finally:
        prog.kill()
        session.kill_leftovers()
    phases = {}
    for q in session.panel.reports("phase")[-2 * len(FIGURES):]:
        phases.setdefault(q["name"], {})[q["edge"]] = int(q["at"])
    gaps = []
    for line in prog.stdout().splitlines():
        parts = line.split()
        if len(parts) == 3 and parts[0] == "main-loop-gap":
            gaps.append((int(parts[1]), int(parts[2])))
    result = {}
    for _, key in FIGURES:
        start, end = phases[key]["start"], phases[key]["end"]
        # A gap is reported when it ends; it counts where it overlaps the phase.
        stall = max([gap for at, gap in gaps if at >= start and at - gap <= end] or [0])
        result[key] = (float(report[key + "_median"]), float(report[key + "_max"]), float(stall))
    return result


def spread(values):
    return "%8.1f  (%.1f-%.1f)" % (statistics.median(values), min(values), max(values))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    build = os.environ.get("NORVEL_BUILD_DIR", "build")
    ap.add_argument("--program", default=os.path.join(build, "norvel_main_loop_bench"))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--timeout", type=float, default=300.0, help="seconds per run")
    args = ap.parse_args()
    harness.enter_namespace()
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        raise SystemExit("no %s (build the norvel_main_loop_bench target)" % program)

    session = harness.Session(program, name="big-calls")
    try:
        go_file = os.path.join(session.root, "go")
        session.panel.start(app_page="big_calls_bench.html",
                            locations="location = /go { alias %s; }" % go_file)
        print("window_is_maximized, ms from the page's call to its answer; %d runs (%d CPUs)"
              % (args.runs, os.cpu_count() or 0))
        runs = []
        for i in range(args.runs):
            r = one_run(session, program, go_file, args.timeout)
            runs.append(r)
            print("run %d  " % (i + 1) + "  ".join(
                "%s %.0f/%.0f/%.0f" % (key, *r[key]) for _, key in FIGURES)
                + "  (page's median/longest wait, longest main-loop stall, ms)")
            sys.stdout.flush()
        print()
        print("%-24s %-24s %-24s %s" % ("ms, median (min-max)", "page: median wait",
                                        "page: longest wait", "main loop: longest stall"))
        for label, key in FIGURES:
            print("%-24s %-24s %-24s %s" % (label, *(spread([r[key][i] for r in runs])
                                                    for i in range(3))))
    finally:
        session.close()
        harness.World.get().close()


if __name__ == "__main__":
    main()
