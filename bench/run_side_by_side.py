#!/usr/bin/env python3
"""The program measured beside a bare WebKitGTK window, in one run.

Both run in the end-to-end harness (own X server, D-Bus session and HTTPS test
panel on loopback), launches alternating, each side loading the same page at
https://<host>/app. For each side it prints the median and spread (min-max) of:
exec to the first drawn frame, exec to the first page's load-finished (the
program's loader page with its images; for the bare window, the remote page),
exec to "/app" load-finished, the proportional set size (PSS) of the whole
process tree and of each process two seconds after "/app", and page-to-native
round trips per second, one after another and 10,000 at once. Then the
ratios, program / bare. Prints figures only; nothing is asserted.
"""

import argparse
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402

APP_URL = "https://%s/app" % harness.HOST
SETTLE = 2.0  # seconds after /app before memory is read


def pss_kib(pid):
    try:
        with open("/proc/%d/smaps_rollup" % pid) as f:
            for line in f:
                if line.startswith("Pss:"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def comm(pid):
    try:
        with open("/proc/%d/comm" % pid) as f:
            return f.read().strip()
    except OSError:
        return "?"


def is_app(url):
    return url.split("?")[0].split("#")[0] == APP_URL


def parse(prog):
    first_frame, loads = None, []
    for line in prog.stdout().splitlines():
        parts = line.split()
        if len(parts) == 2 and parts[0] == "first-frame" and first_frame is None:
            first_frame = int(parts[1])
        elif len(parts) >= 3 and parts[0] == "load-finished":
            loads.append((parts[1], int(parts[2])))
    return first_frame, loads


def asked(session, since):
    """The panel's requests since a launch, path by path: what the page got to."""
    counts = {}
    for r in session.panel.requests()[since:]:
        key = r.path if r.path != "/report" else "/report?ev=" + r.query.get("ev", "")
        counts[key] = counts.get(key, 0) + 1
    return ", ".join("%s %d" % kv for kv in sorted(counts.items())) or "nothing"


def one_run(session, side, binary, args, go_file, timeout):
    if os.path.exists(go_file):
        os.unlink(go_file)
    before = len(session.panel.reports("bridge"))
    since = len(session.panel.requests())
    prog = session.launch(*args, binary=binary)
    try:
        def loaded():
            if not prog.alive():
                raise harness.HarnessError("%s ended (%s) before /app loaded:\n%s"
                                           % (side, prog.returncode, prog.stderr()[-2000:]))
            ff, loads = parse(prog)
            return ff is not None and any(is_app(u) for u, _ in loads)
        try:
            harness.wait_until(loaded, timeout, 0.02, "%s to load /app" % side)
        except harness.Timeout as e:
            raise harness.HarnessError("%s; panel asked for: %s\nstdout:\n%s\nstderr:\n%s" % (
                e, asked(session, since), prog.stdout()[-2000:], prog.stderr()[-2000:]))
        time.sleep(SETTLE)
        tree = [prog.pid] + harness.descendants(prog.pid)
        per_process = {}
        for pid in tree:
            name = comm(pid)
            n = 2
            while name in per_process:  # a second web process is a figure of its own
                name = "%s #%d" % (comm(pid), n)
                n += 1
            per_process[name] = pss_kib(pid)
        open(go_file, "w").close()
        try:
            bridge = session.panel.wait_report("bridge", timeout, count=before + 1)[-1]
        except harness.Timeout as e:
            late = [r.query for r in session.panel.requests()[since:]
                    if r.path == "/report" and r.query.get("ev") == "bridge-late"]
            raise harness.HarnessError("%s: %s no figures; program %s; page said late: %s; "
                                       "panel asked for: %s\nstderr:\n%s" % (
                                           e, side, "running" if prog.alive() else
                                           "ended (%s)" % prog.returncode,
                                           late[-1] if late else "nothing", asked(session, since),
                                           prog.stderr()[-2000:]))
        if "error" in bridge:
            raise harness.HarnessError("%s: a call failed in %s after %s answers: %s" % (
                side, bridge.get("phase"), bridge.get("answered"), bridge["error"]))
    finally:
        prog.kill()
        session.kill_leftovers()
    ff, loads = parse(prog)
    app_ns = next(ns for u, ns in loads if is_app(u))
    return {
        "first frame ms": (ff - prog.exec_ns) / 1e6,
        "first page ms": (loads[0][1] - prog.exec_ns) / 1e6,
        "/app ms": (app_ns - prog.exec_ns) / 1e6,
        "tree PSS MiB": sum(per_process.values()) / 1024.0,
        "processes": {k: v / 1024.0 for k, v in per_process.items()},
        "calls/s one after another": float(bridge["sequential"]),
        "calls/s 10,000 at once": float(bridge["parallel"]),
    }


FIGURES = ["first frame ms", "first page ms", "/app ms", "tree PSS MiB",
           "calls/s one after another", "calls/s 10,000 at once"]


def spread(values):
    return "%9.1f  (%.1f-%.1f)" % (statistics.median(values), min(values), max(values))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    build = os.environ.get("NORVEL_BUILD_DIR", "build")
    ap.add_argument("--program", default=os.path.join(build, "norvel_startup_bench"))
    ap.add_argument("--bare", default=os.path.join(build, "bare_window"))
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--timeout", type=float, default=120.0, help="seconds per run")
    args = ap.parse_args()
    harness.enter_namespace()
    program, bare = os.path.abspath(args.program), os.path.abspath(args.bare)
    for path in (program, bare):
        if not os.access(path, os.X_OK):
            raise SystemExit("no %s (build the norvel_startup_bench and bare_window targets)"
                             % path)

    session = harness.Session(program, name="side-by-side")
    try:
        go_file = os.path.join(session.root, "go")
        session.panel.start(app_page="bridge_bench.html",
                            locations="location = /go { alias %s; }" % go_file)
        print("Side by side: %d runs each against %s on loopback (%d CPUs)"
              % (args.runs, APP_URL, os.cpu_count() or 0))
        sides = {"program": (program, []), "bare": (bare, ["--scheme", APP_URL])}
        runs = {side: [] for side in sides}
        for i in range(args.runs):
            for side, (binary, argv) in sides.items():
                r = one_run(session, side, binary, argv, go_file, args.timeout)
                runs[side].append(r)
                print("run %d %-8s " % (i + 1, side)
                      + "  ".join("%s %.1f" % (k, r[k]) for k in FIGURES))
                sys.stdout.flush()
                time.sleep(0.5)
        print()
        print("%-28s %-26s %-26s %s" % ("median (min-max)", "program", "bare window", "ratio"))
        for k in FIGURES:
            p = [r[k] for r in runs["program"]]
            b = [r[k] for r in runs["bare"]]
            print("%-28s %-26s %-26s %.2f" % (k, spread(p), spread(b),
                                             statistics.median(p) / statistics.median(b)))
        for side in sides:
            names = sorted({n for r in runs[side] for n in r["processes"]})
            print("PSS per process, %s: " % side + ", ".join(
                "%s %.1f MiB" % (n, statistics.median([r["processes"].get(n, 0.0)
                                                      for r in runs[side]]))
                for n in names))
    finally:
        session.close()
        harness.World.get().close()


if __name__ == "__main__":
    main()
