"""Process life: where the single-instance guard lives, one instance per
session, silent peers on its socket, termination signals, stale temporaries."""

import glob
import os
import shutil
import signal
import stat
import sys
import time

sys.dont_write_bytecode = True
import harness  # noqa: E402

W, H = harness.SCREEN
CENTRED = ((W - 1400) // 2, (H - 900) // 2, 1400, 900)
SILENT_PEERS = 30


class GuardPlaceTest(harness.E2ETestCase):

    def assert_one_instance_hands_over(self, env):
        first = self.launch("--gizli", env=env)
        self.wait_app()
        time.sleep(0.5)
        self.assertTrue(first.alive(), first.stderr())
        self.assertEqual(self.s.windows(), [])
        second = self.launch(env=env)
        self.assertEqual(second.wait(60), 0, second.stderr())
        self.s.wait_window(timeout=20)
        self.assertEqual(self.s.running_programs(), [first.pid])
        return first

    def test_runtime_folder_that_cannot_serve_still_starts_and_hands_over(self):
        blocker = os.path.join(self.s.root, "a-file")
        with open(blocker, "w") as f:
            f.write("x")
        cases = {
            "path over 107 bytes": os.path.join(self.s.root, "r" * 110),
            "folder under a regular file": os.path.join(blocker, "run"),
        }
        for what, runtime_dir in cases.items():
            with self.subTest(case=what):
                fallback = harness.instance_folder_fallback(runtime_dir)
                self.addCleanup(shutil.rmtree, fallback, True)
                env = self.s.program_env(XDG_RUNTIME_DIR=runtime_dir)
                first = self.assert_one_instance_hands_over(env)
                st = os.lstat(fallback)
                self.assertTrue(stat.S_ISDIR(st.st_mode))
                self.assertEqual(stat.S_IMODE(st.st_mode), 0o700)
                self.assertTrue(stat.S_ISSOCK(os.lstat(
                    harness.instance_socket(fallback, self.s.display)).st_mode))
                self.assertNotIn("Norvel başlatılamadı", first.stderr())
                self.stop(first)

    def test_with_nowhere_to_keep_the_guard_the_program_runs_unguarded(self):
        # The fall-back folder is taken by a file: nothing else serves.
        runtime_dir = os.path.join(self.s.root, "r" * 110)
        fallback = harness.instance_folder_fallback(runtime_dir)
        with open(fallback, "w") as f:
            f.write("not ours")
        self.addCleanup(os.remove, fallback)
        prog = self.launch(env=self.s.program_env(XDG_RUNTIME_DIR=runtime_dir))
        self.s.wait_window()
        self.wait_app()
        self.assertTrue(prog.alive(), prog.stderr())
        self.assertIn("without the single-instance guard", prog.stderr())


class SessionTest(harness.E2ETestCase):

    def test_each_display_has_its_own_instance_and_hands_over_within_it(self):
        other = harness.Session(self.binary, name=self.id() + "-second-display")
        self.addCleanup(other.close)
        self.assertNotEqual(other.display, self.s.display)

        first = self.launch()
        self.s.wait_window()
        self.wait_app()
        # Same runtime folder, same bus, another X display: a second session.
        elsewhere = self.launch(env=self.s.program_env(DISPLAY=other.display))
        other.wait_window(timeout=60)
        self.wait_app(count=2)
        time.sleep(1.0)
        self.assertTrue(first.alive(), first.stderr())
        self.assertTrue(elsewhere.alive(), elsewhere.stderr())
        self.assertEqual(sorted(self.s.running_programs()), sorted([first.pid, elsewhere.pid]))

        # Within each session a launch still hands over to its own instance.
        for session, owner in ((self.s, first), (other, elsewhere)):
            with self.subTest(display=session.display):
                env = self.s.program_env(DISPLAY=session.display)
                wid = session.windows()[0]
                session.x("xdotool", "windowunmap", str(wid))
                harness.wait_until(lambda: not session.windows(), 10, what="window hidden")
                launch = self.launch(env=env)
                self.assertEqual(launch.wait(60), 0, launch.stderr())
                session.wait_window(timeout=20)
                self.assertTrue(owner.alive())
        self.assertEqual(sorted(self.s.running_programs()), sorted([first.pid, elsewhere.pid]))
        self.assertEqual(len(self.s.panel.reports("app")), 2)


class SilentPeersTest(harness.E2ETestCase):
    app_page = "pulse.html"

    def pulses_after(self, seen, count=4):
        return self.s.panel.wait_report("pulse", timeout=30, count=seen + count)[seen:]

    def test_silent_connections_cost_the_window_nothing(self):
        first = self.launch()
        wid = self.s.wait_window()
        self.wait_app()
        self.pulses_after(0)
        sockets = glob.glob(os.path.join(self.s.runtime_dir, harness.APP_ID + "*-siw"))
        self.assertEqual(len(sockets), 1, sockets)
        peers = harness.silent_peers(sockets[0], SILENT_PEERS)
        try:
            seen = len(self.s.panel.reports("pulse"))
            # Page calls keep answering while the peers sit there.
            pulses = self.pulses_after(seen)
            worst = max(int(p["worst"]) for p in pulses)
            harness.log("slowest page call with %d silent peers: %d ms" % (SILENT_PEERS, worst))
            self.assertLess(worst, 500, pulses)
            self.assertGreater(int(pulses[-1]["calls"]), int(pulses[0]["calls"]))

            # A real hand-over behind them is served at once.
            self.s.x("xdotool", "windowunmap", str(wid))
            harness.wait_until(lambda: not self.s.windows(), 10, what="window hidden")
            started = time.monotonic()
            second = self.launch()
            self.assertEqual(second.wait(30), 0, second.stderr())
            self.s.wait_window(timeout=20)
            took = time.monotonic() - started
            harness.log("hand-over behind %d silent peers took %.2f s" % (SILENT_PEERS, took))
            self.assertLess(took, 3.0)
            self.assertTrue(first.alive())
        finally:
            for p in peers:
                p.close()


class TerminationTest(harness.E2ETestCase):

    def test_termination_signals_save_the_placement_and_exit_zero(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            with self.subTest(signal=sig.name):
                seen = len(self.s.panel.reports("app"))
                prog = self.launch()
                wid = self.s.wait_window()
                self.wait_app(count=seen + 1)
                time.sleep(1.2)
                self.s.move(wid, 137, 61)
                first = b'{"x":137,"y":61,"width":1400,"height":900,"maximized":false}'
                harness.wait_until(lambda: self.s.read_window_state()[0] == first, 10,
                                   what="the first save")
                # Within the second of that save: the move itself saves nothing.
                self.s.move(wid, 301, 202)
                self.s.wait_geometry(wid, (301, 202, 1400, 900))
                prog.signal(sig)
                rc = prog.wait(30)
                self.assertEqual(rc, 0, prog.stderr())
                self.assertEqual(self.s.read_window_state()[0],
                                 b'{"x":301,"y":202,"width":1400,"height":900,"maximized":false}')
                os.remove(self.s.app_file("pencere.json"))


class StaleTemporariesTest(harness.E2ETestCase):

    def plant(self, folder, names, age):
        os.makedirs(folder, exist_ok=True)
        when = time.time() - age
        paths = []
        for name in names:
            path = os.path.join(folder, name)
            with open(path, "w") as f:
                f.write("{\"x\":")
            os.utime(path, (when, when))
            paths.append(path)
        return paths

    def test_start_removes_only_its_own_stale_temporaries(self):
        data = self.s.app_data_dir
        autostart = os.path.dirname(self.s.autostart_file)
        stale = (self.plant(data, [".pencere.json.k1ll3d", ".pencere.json.Zz9Yy8",
                                   ".ilk-acilis.AbCdEf", ".guncelleme.json.Q1w2E3",
                                   ".yedek-ayari.json.R4t5Y6"], 3600)
                 + self.plant(autostart, [".Norvel.desktop.4242.0a1b2c3d"], 3600))
        kept = (self.plant(data, [".pencere.json.k1ll3", ".pencere.json.k1ll3dd",
                                  "pencere.json.k1ll3d", ".notes.json.k1ll3d",
                                  ".pencere.json.k1-l3d", "own-file.txt"], 3600)
                + self.plant(data, [".pencere.json.Fresh1"], 0)
                + self.plant(autostart, [".Norvel.desktop.4242.0A1B2C3D", "other.desktop",
                                         ".other.desktop.4242.0a1b2c3d"], 3600))
        outside = self.plant(self.s.home, [".pencere.json.AbCdEf"], 3600)
        prog = self.launch()
        self.s.wait_window()
        self.wait_app()
        for path in stale:
            self.assertFalse(os.path.exists(path), path)
        for path in kept + outside:
            self.assertTrue(os.path.exists(path), path)
        self.assertTrue(os.path.exists(self.s.autostart_file))
        self.stop(prog)


if __name__ == "__main__":
    harness.main()
