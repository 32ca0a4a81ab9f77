"""The loader page: reachability probe, the 900 ms floor, offline state and retry."""

import sys
import time

sys.dont_write_bytecode = True
import harness  # noqa: E402
from harness import APP_BACKGROUND, LOADER_BACKGROUND  # noqa: E402


class LoaderTest(harness.E2ETestCase):

    def wait_offline(self, wid):
        """The offline state once it has settled: the column fades in, and a
        button found mid-fade may sit a pixel off where it ends up."""
        seen = [None]

        def settled(im):
            button = harness.find_button(im)
            steady = button is not None and button == seen[0]
            seen[0] = button
            return steady
        shot = self.wait_shot(wid, settled, "the retry button, settled")
        return shot, harness.find_button(shot)

    def assert_connecting(self, wid):
        """The loader in its connecting state: dark page, bar running, no button."""
        self.wait_shot(wid, lambda im: harness.shows_colour(im, LOADER_BACKGROUND)
                       and harness.has_progress_bar(im) and harness.find_button(im) is None,
                       "the connecting state", timeout=30)

    def click_in_window(self, wid, point):
        x, y, _, _ = self.s.geometry(wid)
        return self.s.click(x + point[0], y + point[1])


class ProbeHeld(LoaderTest):
    favicon = "hold"

    def test_loader_stays_until_the_host_answers_then_app_replaces_it(self):
        panel = self.s.panel
        self.launch()
        wid = self.s.wait_window()
        harness.wait_until(lambda: panel.held.arrivals, 60, what="the /favicon.ico probe")
        self.assert_connecting(wid)
        time.sleep(1.5)  # well past the 900 ms floor: only the probe holds the loader
        self.assertEqual(panel.requests("/app"), [])
        held = self.window_shot(wid, "held")
        self.assertTrue(harness.shows_colour(held, LOADER_BACKGROUND))
        self.assertIsNone(harness.find_button(held))

        released = time.time()
        panel.release()
        self.wait_app()
        app = panel.requests("/app")
        self.assertEqual(len(app), 1)
        self.assertGreaterEqual(app[0].time, released - 0.05)
        self.wait_shot(wid, lambda im: harness.shows_colour(im, APP_BACKGROUND), "the /app page")


class ProbeAnswers(LoaderTest):
    app_page = "app-history.html"

    def test_app_replaces_the_loader_in_history(self):
        panel = self.s.panel
        self.launch()
        self.s.wait_window()
        app = self.wait_app()[0]
        self.assertEqual(app["hist"], "1", "the loader page stayed in the history")
        # The page went back once; it is still there and the loader did not run again.
        still = panel.wait_report("still", timeout=30)[0]
        self.assertEqual(still["href"], "https://%s/app" % harness.HOST)
        time.sleep(1)
        self.assertEqual(len(panel.requests("/favicon.ico")), 1)
        self.assertEqual(len(panel.requests("/app")), 1)

        probe, page = panel.requests("/favicon.ico")[0], panel.requests("/app")[0]
        self.assertEqual(probe.fetch_mode, "no-cors")
        # The probe can reach the server well after the loader's timer started
        # (network process start, loading the trust store), so this gap says
        # little about the 900 ms floor; the retry test measures the floor.
        harness.log("first start: /favicon.ico to /app %.3f s" % (page.time - probe.time))
        self.assertGreater(page.time, probe.time)


class FirstFrames(LoaderTest):
    favicon = "hold"  # the loader stays up while its frames are looked at

    # The column of the loader page, in window coordinates: the wordmark and
    # the title below it are its brightest parts.
    COLUMN = (500, 100, 900, 900)

    def column(self, im):
        return harness.bright_rows(im.crop(self.COLUMN), threshold=230)

    def test_loader_colour_from_the_first_frame_and_a_column_that_never_moves(self):
        self.launch()
        w, h = harness.SCREEN
        rect = ((w - 1400) // 2, (h - 900) // 2, 1400, 900)
        frames = harness.grab_frames(self.s, 60.0, rect, label="early",
                                     done=lambda im: harness.shows_colour(im, LOADER_BACKGROUND)
                                     and bool(self.column(im)))
        shown = [(t, im) for t, im in frames
                 if any(im.getpixel(p) != (0, 0, 0) for p in harness.background_points(im.size))]
        self.assertTrue(shown, "the window never showed")
        for t, im in shown:
            with self.subTest(after="%.2f s" % (t - frames[0][0])):
                self.assertTrue(harness.shows_colour(im, LOADER_BACKGROUND),
                                "a frame not in the loader's colour: %r"
                                % [im.getpixel(p) for p in harness.background_points(im.size)])

        final = self.column(shown[-1][1])
        self.assertTrue(final, "the loader's column never showed")
        for t, im in shown:
            rows = self.column(im)
            if not rows:
                continue
            with self.subTest(column_after="%.2f s" % (t - frames[0][0])):
                # Painted without its wordmark, the column starts lower; the
                # wordmark popping in later moves it.
                self.assertLessEqual(abs(rows[0] - final[0]), 3, (rows[0], final[0]))
                self.assertTrue(any(bottom - top >= 60 for top, bottom, _, _ in
                                    harness.orange_bands(im.crop(self.COLUMN))),
                                "the column showed without the brand icon")


class StatusCounts(LoaderTest):
    panel_on_start = False

    def test_error_answers_count_as_reachable(self):
        panel = self.s.panel
        for status in (404, 500):
            with self.subTest(status=status):
                panel.start(favicon=status)
                prog = self.launch()
                try:
                    self.s.wait_window()
                    self.wait_app()
                    probes = panel.requests("/favicon.ico")
                    self.assertEqual([r.status for r in probes], [status])
                finally:
                    self.stop(prog)
                    panel.stop()
                    open(panel.access_log, "w").close()


class Offline(LoaderTest):
    panel_on_start = False

    def test_offline_state_then_retry_reaches_app(self):
        panel = self.s.panel
        self.launch()
        wid = self.s.wait_window()
        shot, button = self.wait_offline(wid)
        self.assertTrue(harness.shows_colour(shot, LOADER_BACKGROUND))
        self.assertFalse(harness.has_progress_bar(shot), "progress bar shown while offline")
        w = shot.size[0]
        self.assertLessEqual(abs(button[0] - w // 2), 3, "retry button not centred")
        time.sleep(1.5)
        again = self.window_shot(wid, "offline-later")
        self.assertEqual(harness.find_button(again), button)
        self.assertFalse(harness.has_progress_bar(again))

        # The host comes back; the probe is held so the connecting state can be seen.
        panel.start(favicon="hold")
        self.click_in_window(wid, button)
        harness.wait_until(lambda: panel.held.arrivals, 30, what="the probe after the click")
        self.assert_connecting(wid)
        panel.release()
        self.wait_app()
        self.wait_shot(wid, lambda im: harness.shows_colour(im, APP_BACKGROUND), "the /app page")

    def test_retry_waits_for_the_floor(self):
        panel = self.s.panel
        self.launch()
        wid = self.s.wait_window()
        _, button = self.wait_offline(wid)
        panel.start()
        clicked = self.click_in_window(wid, button)
        self.wait_app()
        probe = panel.requests("/favicon.ico")[0]
        page = panel.requests("/app")[0]
        harness.log("retry: click to probe %.3f s, click to /app %.3f s"
                    % (probe.time - clicked, page.time - clicked))
        # The click is released before the loader's timer starts, so this bounds
        # the floor from below.
        self.assertGreaterEqual(page.time - clicked, 0.88)
        self.assertLess(probe.time - clicked, page.time - clicked)


class LoaderProcessEnds(LoaderTest):
    """What the loader drew stays in its web process: /app must not inherit it."""
    favicon = "hold"

    def test_app_runs_in_another_web_process_and_the_loaders_ends(self):
        panel = self.s.panel
        program = self.launch()
        # The first web content process is the loader's (the one that takes
        # over may start while the loader shows).
        harness.wait_until(lambda: harness.web_content_pids(program.pid), 60,
                           0.02, "a web content process")
        loader = harness.web_content_pids(program.pid)[0]
        wid = self.s.wait_window()
        harness.wait_until(lambda: panel.held.arrivals, 60, what="the /favicon.ico probe")
        self.assert_connecting(wid)
        self.assertIn(loader, harness.web_content_pids(program.pid))

        panel.release()
        self.wait_app()
        self.wait_shot(wid, lambda im: harness.shows_colour(im, APP_BACKGROUND), "the /app page")
        try:
            harness.wait_until(lambda: loader not in harness.web_content_pids(program.pid),
                               20, what="the loader's web process to end")
        except harness.Timeout:
            self.fail("/app runs in the loader's web process %d" % loader)
        self.assertEqual(len(harness.web_content_pids(program.pid)), 1)
        self.assertTrue(program.alive())


if __name__ == "__main__":
    harness.main()
