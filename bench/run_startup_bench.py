#!/usr/bin/env python3
"""Start-up figures of the real program against the local test panel.

Runs norvel_startup_bench N times in the end-to-end harness (own X server,
D-Bus session and HTTPS test panel on loopback) and prints, for the loader
page and for the web application's /app page, the time from just before exec
to the page's load-finished (min / median / max) and the UI process's
resident memory at that moment (median). All runs share one profile, so the
first run is a first start (it writes the first-run marker). Prints figures
only; nothing is asserted.
"""

import argparse
import os
import statistics
import sys
import time

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
import harness  # noqa: E402


def default_bin():
    build = os.environ.get("NORVEL_BUILD_DIR", "build")
    return os.path.join(build, "norvel_startup_bench")


def one_run(session, timeout):
    prog = session.launch()
    app_url = "https://%s/app" % harness.HOST
    loads = []

    def done():
        loads[:] = []
        for line in prog.stdout().splitlines():
            parts = line.split()
            if len(parts) == 4 and parts[0] == "load-finished":
                loads.append((parts[1], int(parts[2]), int(parts[3])))
        if any(url.split("?")[0].split("#")[0] == app_url for url, _, _ in loads):
            return True
        if not prog.alive():
            raise harness.HarnessError("the benchmark ended (%s) before /app loaded:\n%s"
                                       % (prog.returncode, prog.stderr()[-2000:]))
        return False

    try:
        harness.wait_until(done, timeout, 0.05, "/app to finish loading")
        rc = prog.wait(30)
        if rc != 0:
            raise harness.HarnessError("the benchmark exited with %s" % rc)
    finally:
        prog.kill()
        session.kill_leftovers()
    loader = loads[0]
    app = next(l for l in loads if l[0].split("?")[0].split("#")[0] == app_url)
    return {
        "loader_url": loader[0],
        "loader_ms": (loader[1] - prog.exec_ns) / 1e6,
        "loader_mib": loader[2] / 1024.0,
        "app_ms": (app[1] - prog.exec_ns) / 1e6,
        "app_mib": app[2] / 1024.0,
    }


def summary(label, ms, mib):
    print("%-12s exec to load-finished: min %7.1f  median %7.1f  max %7.1f ms;"
          "  resident after load: median %6.1f MiB"
          % (label, min(ms), statistics.median(ms), max(ms), statistics.median(mib)))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", default=default_bin(), help="the norvel_startup_bench executable")
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--timeout", type=float, default=120.0, help="seconds per run")
    args = ap.parse_args()
    harness.enter_namespace()
    binary = os.path.abspath(args.bin)
    if not os.access(binary, os.X_OK):
        raise SystemExit("no benchmark at %s (build the norvel_startup_bench target)" % binary)

    session = harness.Session(binary, name="startup-bench")
    try:
        session.panel.start()
        print("Norvel start-up: %d runs of %s against https://%s/ on loopback (%d CPUs)"
              % (args.runs, binary, harness.HOST, os.cpu_count() or 0))
        print("%4s %12s %12s %12s %12s" % ("run", "loader ms", "loader MiB", "/app ms", "/app MiB"))
        runs = []
        for i in range(args.runs):
            r = one_run(session, args.timeout)
            runs.append(r)
            print("%4d %12.1f %12.1f %12.1f %12.1f"
                  % (i + 1, r["loader_ms"], r["loader_mib"], r["app_ms"], r["app_mib"]))
            sys.stdout.flush()
            time.sleep(0.5)
        print("loader page: %s" % runs[0]["loader_url"])
        summary("loader page", [r["loader_ms"] for r in runs], [r["loader_mib"] for r in runs])
        summary("/app", [r["app_ms"] for r in runs], [r["app_mib"] for r in runs])
    finally:
        session.close()
        harness.World.get().close()


if __name__ == "__main__":
    main()
