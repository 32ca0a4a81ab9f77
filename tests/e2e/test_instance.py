"""One running instance: a second launch hands over and ends with exit code 0."""

import os
import sys
import time

sys.dont_write_bytecode = True
import harness  # noqa: E402

W, H = harness.SCREEN
CENTRED = ((W - 1400) // 2, (H - 900) // 2, 1400, 900)


class InstanceTest(harness.E2ETestCase):

    def test_second_launch_shows_the_hidden_window_of_the_first(self):
        first = self.launch("--gizli")
        app = self.wait_app()[0]
        harness.log("hidden start: /app reports visibility %r" % app.get("visibility"))
        time.sleep(0.5)
        self.assertTrue(first.alive())
        self.assertEqual(self.s.windows(), [], "a window showed for --gizli")

        # The flag in the second launch hides nothing.
        started = time.monotonic()
        second = self.launch("--gizli")
        rc = second.wait(60)
        took = time.monotonic() - started
        harness.log("second launch ended with %d after %.2f s" % (rc, took))
        self.assertEqual(rc, 0, second.stderr())
        self.assertLess(took, 11.0)

        wid = self.s.wait_window(timeout=20)
        self.s.wait_geometry(wid, CENTRED)
        self.assertTrue(first.alive())
        self.assertEqual(self.s.running_programs(), [first.pid])
        # The running instance only showed its window: the page was not loaded again.
        time.sleep(0.5)
        self.assertEqual(len(self.s.panel.requests("/app")), 1)
        self.assertEqual(len(self.s.panel.requests("/favicon.ico")), 1)

    def test_hidden_start_with_a_maximized_state_shows_maximized(self):
        os.makedirs(self.s.app_data_dir)
        with open(self.s.app_file("pencere.json"), "w") as f:
            f.write('{"x":137,"y":61,"width":1400,"height":900,"maximized":true}')
        first = self.launch("--gizli")
        self.wait_app()
        time.sleep(0.5)
        self.assertEqual(self.s.windows(), [], "a window showed for --gizli")
        self.assertEqual(self.launch().wait(60), 0)
        wid = self.s.wait_window(timeout=20)
        self.s.wait_geometry(wid, (0, 0, W, H))
        self.assertTrue(self.s.is_maximized(wid))
        self.assertTrue(first.alive())

    def test_two_launches_at_once_leave_one_instance(self):
        for round_no in range(3):
            with self.subTest(round=round_no):
                seen = len(self.s.panel.reports("app"))
                a = self.launch()
                b = self.launch()
                try:
                    ended = harness.wait_until(
                        lambda: [p for p in (a, b) if not p.alive()], 60, 0.05,
                        "one of two launches to end")
                    self.assertEqual(len(ended), 1, "both launches ended")
                    loser = ended[0]
                    winner = b if loser is a else a
                    self.assertEqual(loser.returncode, 0, loser.stderr())
                    self.s.wait_window()
                    self.wait_app(count=seen + 1)
                    time.sleep(1.5)
                    self.assertEqual(len(self.s.windows()), 1)
                    self.assertTrue(winner.alive())
                    self.assertEqual(self.s.running_programs(), [winner.pid])
                    self.assertEqual(len(self.s.panel.reports("app")), seen + 1)
                finally:
                    self.stop(a)
                    self.stop(b)


if __name__ == "__main__":
    harness.main()
