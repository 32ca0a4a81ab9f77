"""The main window: creation size and place, and its placement across restarts."""

import json
import os
import re
import sys
import time

sys.dont_write_bytecode = True
import harness  # noqa: E402

W, H = harness.SCREEN
CENTRED = ((W - 1400) // 2, (H - 900) // 2, 1400, 900)
BAR = (0x07, 0x09, 0x0f)


class WindowTest(harness.E2ETestCase):

    def start_and_settle(self):
        """Starts the program; returns it and its window once /app has loaded."""
        prog = self.launch()
        wid = self.s.wait_window()
        self.wait_app(count=len(self.s.panel.reports("app")) + 1)
        return prog, wid

    def write_state(self, text):
        os.makedirs(self.s.app_data_dir, exist_ok=True)
        with open(self.s.app_file("pencere.json"), "wb") as f:
            f.write(text if isinstance(text, bytes) else text.encode())

    def test_new_window_is_frameless_1400x900_and_centred(self):
        _, wid = self.start_and_settle()
        self.s.wait_geometry(wid, CENTRED)
        extents = self.s.x("xprop", "-id", str(wid), "_NET_FRAME_EXTENTS").stdout.decode()
        self.assertIn("= 0, 0, 0, 0", extents, "the window has a frame")

    def test_placement_survives_a_restart(self):
        prog, wid = self.start_and_settle()
        self.s.wait_geometry(wid, CENTRED)
        # Saves happen at most once per second: let the second of the start pass.
        time.sleep(1.2)
        self.s.move(wid, 137, 61)
        self.s.wait_geometry(wid, (137, 61, 1400, 900))
        expected = b'{"x":137,"y":61,"width":1400,"height":900,"maximized":false}'
        self.wait_state(expected)
        time.sleep(1.2)
        self.stop(prog)
        self.assertEqual(self.s.read_window_state()[0], expected)

        _, wid = self.start_and_settle()
        self.s.wait_geometry(wid, (137, 61, 1400, 900))

    def wait_state(self, expected):
        try:
            harness.wait_until(lambda: self.s.read_window_state()[0] == expected, 10,
                               what="pencere.json to read %r" % expected)
        except harness.Timeout:
            self.fail("pencere.json is %r, not %r" % (self.s.read_window_state()[0], expected))

    def test_the_last_move_of_a_second_is_saved_in_a_later_one(self):
        _, wid = self.start_and_settle()
        first, last = (137, 61), (151, 75)
        for _ in range(5):
            time.sleep(2.2)  # a second with no save of its own
            # Two moves early in one wall-clock second: the first saves at once.
            while time.time() % 1 > 0.1:
                time.sleep(0.01)
            second = int(time.time())
            self.s.move(wid, *first)
            self.s.wait_geometry(wid, first + (1400, 900))
            self.s.move(wid, *last)
            self.s.wait_geometry(wid, last + (1400, 900))
            if int(time.time()) == second:
                break
            harness.log("the two moves fell in two seconds; again")
            self.s.move(wid, 0, 0)
        else:
            self.skipTest("no two moves within one second on this machine")
        self.wait_state(b'{"x":151,"y":75,"width":1400,"height":900,"maximized":false}')

    def test_maximized_window_restarts_maximized_over_its_normal_place(self):
        prog, wid = self.start_and_settle()
        time.sleep(1.2)
        self.s.move(wid, 137, 61)
        self.wait_state(b'{"x":137,"y":61,"width":1400,"height":900,"maximized":false}')
        time.sleep(1.2)
        self.s.set_maximized(wid, True)
        self.s.wait_geometry(wid, (0, 0, W, H))
        # While maximized only the flag changes: the normal place is kept.
        self.wait_state(b'{"x":137,"y":61,"width":1400,"height":900,"maximized":true}')
        self.stop(prog)

        _, wid = self.start_and_settle()
        self.s.wait_geometry(wid, (0, 0, W, H))
        self.assertTrue(self.s.is_maximized(wid))
        self.s.set_maximized(wid, False)
        self.s.wait_geometry(wid, (137, 61, 1400, 900))

    def test_a_start_leaves_the_stored_placement_as_it_was(self):
        """The window is placed before it is first shown, and nothing of its
        placing is saved as a move: whatever the start does, the file keeps
        what it held, and a start after a kill finds it as it was."""
        normal = (300, 200, 1200, 800)
        cases = {
            "maximized": True,
            "normal": False,
        }
        for name, maximized in cases.items():
            with self.subTest(name):
                stored = ('{"x":300,"y":200,"width":1200,"height":800,"maximized":%s}'
                          % ("true" if maximized else "false")).encode()
                self.write_state(stored)
                for start in ("first", "after a kill"):
                    prog, wid = self.start_and_settle()
                    try:
                        self.s.wait_geometry(wid, (0, 0, W, H) if maximized else normal)
                        self.assertEqual(self.s.is_maximized(wid), maximized, start)
                        # Past the seconds in which the window manager placed it.
                        time.sleep(2.2)
                        self.assertEqual(self.s.read_window_state()[0], stored, start)
                    finally:
                        prog.kill()
                if maximized:
                    prog, wid = self.start_and_settle()
                    self.s.set_maximized(wid, False)
                    self.s.wait_geometry(wid, normal)
                    self.stop(prog)

    def test_stored_placement_is_restored_from_accepted_forms(self):
        cases = {
            "array form": "[300,200,1200,800,false]",
            "extra key, spaces, line break": ' {"x":300,"y":200,"width":1200,"height":800,'
                                             '"maximized":false,"z":{"a":[1,{}]}}\n',
        }
        for name, text in cases.items():
            with self.subTest(name):
                self.write_state(text)
                prog, wid = self.start_and_settle()
                try:
                    self.s.wait_geometry(wid, (300, 200, 1200, 800))
                finally:
                    self.stop(prog)

    def test_unusable_placement_leaves_the_window_centred(self):
        cases = {
            # The saved window's top middle lies on no monitor.
            "monitor gone": '{"x":5000,"y":5000,"width":1000,"height":700,"maximized":false}',
            # Its test point x + width / 2 is exactly the screen's right edge: outside.
            "on the right edge": '{"x":1420,"y":100,"width":1000,"height":700,"maximized":false}',
            "byte-order mark": b'\xef\xbb\xbf{"x":300,"y":200,"width":1200,"height":800,'
                               b'"maximized":false}',
            "flag as number": '{"x":300,"y":200,"width":1200,"height":800,"maximized":1}',
        }
        for name, text in cases.items():
            with self.subTest(name):
                self.write_state(text)
                prog, wid = self.start_and_settle()
                try:
                    time.sleep(0.5)
                    self.assertEqual(self.s.geometry(wid), CENTRED)
                finally:
                    self.stop(prog)

    def test_a_size_beyond_the_screen_is_cut_to_it_and_shows_page_and_bar(self):
        def near(pixel, colour):
            return max(abs(a - b) for a, b in zip(pixel, colour)) <= 3

        def page_and_bar(img):
            w, h = img.size
            return (all(near(img.getpixel((x, 16)), BAR) for x in (300, w // 2))
                    and near(img.getpixel((w // 2, h // 2)), harness.APP_BACKGROUND))
        cases = {
            # The test point (x + width / 2, y + 20) lies on the screen.
            "too wide": ('{"x":-7540,"y":100,"width":17000,"height":900,"maximized":false}',
                         (0, 100, W, 900)),
            "too tall": ('{"x":200,"y":50,"width":1400,"height":2147483647,"maximized":false}',
                         (200, 0, 1400, H)),
        }
        for name, (text, placed) in cases.items():
            with self.subTest(name):
                self.write_state(text)
                prog, wid = self.start_and_settle()
                try:
                    self.s.wait_geometry(wid, placed)
                    self.wait_shot(wid, page_and_bar, "the page and its title bar")
                finally:
                    self.stop(prog)


class PlacementUnderXfwm(harness.E2ETestCase):
    """A start under xfwm4, which frames and maps a window its own way."""

    window_manager = "xfwm4"
    start_and_settle = WindowTest.start_and_settle
    write_state = WindowTest.write_state

    def test_a_start_leaves_the_stored_placement_as_it_was(self):
        WindowTest.test_a_start_leaves_the_stored_placement_as_it_was(self)


class ResizeEdges(harness.E2ETestCase):
    """The frameless window is resized by its edges and corners, down to its minimum."""

    def test_edges_and_corners_resize_down_to_the_minimum(self):
        self.launch()
        wid = self.s.wait_window()
        self.wait_app()
        x, y, w, h = self.s.wait_geometry(wid, CENTRED)
        # (press point, pointer offset, direction asked, geometry after)
        cases = [
            ("right edge", (x + w - 2, y + h // 2), (100, 0), harness.RESIZE_RIGHT,
             (x, y, w + 100, h)),
            ("bottom-right corner", (x + w + 100 - 2, y + h - 2), (-60, -40),
             harness.RESIZE_BOTTOM_RIGHT, (x, y, w + 40, h - 40)),
            # Far past the minimum: the window stops at 1024 wide.
            ("left edge", (x + 1, y + h // 2), (900, 0), harness.RESIZE_LEFT,
             (x + w + 40 - 1024, y, 1024, h - 40)),
            ("top-left corner", (x + w + 40 - 1024 + 1, y + 1), (0, 500),
             harness.RESIZE_TOP_LEFT, (x + w + 40 - 1024, y + h - 40 - 640, 1024, 640)),
        ]
        for name, start, (dx, dy), direction, after in cases:
            with self.subTest(name):
                asked = harness.pointer_drag(self.s, start, (start[0] + dx, start[1] + dy))
                self.assertEqual(asked, direction)
                self.s.wait_geometry(wid, after)

        # Maximised, the edges do nothing.
        self.s.set_maximized(wid, True)
        self.s.wait_geometry(wid, (0, 0, W, H))
        asked = harness.pointer_drag(self.s, (W - 2, H // 2), (W - 300, H // 2), timeout=2)
        self.assertIsNone(asked)
        self.assertEqual(self.s.geometry(wid), (0, 0, W, H))
        self.assertTrue(self.s.is_maximized(wid))


class ScaleTwo(harness.E2ETestCase):
    """GDK_SCALE=2 on the 1920 x 1080 screen: 960 x 540 logical pixels."""

    def min_size(self, wid):
        hints = self.s.x("xprop", "-id", str(wid), "WM_NORMAL_HINTS").stdout.decode()
        m = re.search(r"minimum size: (\d+) by (\d+)", hints)
        self.assertIsNotNone(m, hints)
        return int(m.group(1)), int(m.group(2))

    def test_window_and_its_minimum_stay_within_the_screen(self):
        self.launch(env=self.s.program_env(GDK_SCALE="2"))
        wid = self.s.wait_window()
        self.wait_app()
        x, y, width, height = self.s.wait_geometry(wid, (0, 0, W, H))
        self.assertLessEqual(self.min_size(wid), (W, H))
        # Larger than the screen, it would stay where it is; within it, it shrinks
        # to the minimum, and no further.
        self.s.x("xdotool", "windowsize", str(wid), "10", "10")
        min_w, min_h = self.min_size(wid)
        self.s.wait_geometry(wid, (x, y, min_w, min_h))


class SaveWhileHidden(harness.E2ETestCase):
    app_page = "close-hidden.html"

    def test_a_save_while_hidden_keeps_the_last_shown_place(self):
        prog = self.launch()
        wid = self.s.wait_window()
        self.wait_app()
        time.sleep(1.2)  # past the second of the start, when moves save nothing
        self.s.move(wid, 110, 70)
        self.s.wait_geometry(wid, (110, 70, 1400, 900))
        expected = b'{"x":110,"y":70,"width":1400,"height":900,"maximized":false}'
        harness.wait_until(lambda: self.s.read_window_state()[0] == expected, 10,
                           what="the move to be saved")
        # Closing hides the window; the hidden page then calls window_close.
        self.s.key(wid, "alt+F4")
        closed = self.s.panel.wait_report("closed")[0]
        self.assertEqual(json.loads(closed["result"]), {"ok": True, "value": None})
        self.assertEqual(self.s.windows(), [])
        self.assertEqual(self.s.read_window_state()[0], expected)
        self.stop(prog)


if __name__ == "__main__":
    harness.main()
