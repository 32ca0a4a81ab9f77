"""The injected title bar and offline banner, driven with real pointer and keys."""

import contextlib
import json
import os
import sys
import time

sys.dont_write_bytecode = True
import harness  # noqa: E402
from harness import APP_BACKGROUND  # noqa: E402

W, H = harness.SCREEN
CENTRED = ((W - 1400) // 2, (H - 900) // 2, 1400, 900)
BAR = (0x07, 0x09, 0x0f)
AMBER = (0xb4, 0x53, 0x09)
BANNER_TEXT = "İnternet bağlantısı yok. Bağlantı gelince sayfa çalışmaya devam eder."
BANNER_STYLE = ("position:fixed;inset:0 0 auto 0;z-index:99999;padding:8px 16px;background:#b45309;"
                "color:#fff;font:600 14px 'Segoe UI',sans-serif;text-align:center")
BUTTON = 46
# The bar's buttons from the right end of the window, and the centres of
# their 46 px wide cells.
BUTTONS = ("window_close", "window_toggle_maximize", "window_minimize")


def button_x(width, command):
    """The centre of a button's cell, in window coordinates."""
    return width - BUTTON * BUTTONS.index(command) - BUTTON // 2


def glyph_y(img, x):
    """The middle row of the light icon drawn around column x near the top, or None.

    Where a user aims: on the loader the page's own button style (a top
    margin) moves the buttons below the middle of the bar.
    """
    rows = [y for y in range(0, 64) for dx in range(-7, 8)
            if min(img.getpixel((x + dx, y))) >= 110]
    return (min(rows) + max(rows)) // 2 if rows else None


def near(pixel, colour, tolerance=3):
    return max(abs(a - b) for a, b in zip(pixel, colour)) <= tolerance


def bar_rows(img, x):
    """How many rows from the top at column x show the bar's colour."""
    n = 0
    while n < img.size[1] and near(img.getpixel((x, n)), BAR):
        n += 1
    return n


class TitleBarCase(harness.E2ETestCase):

    def double_press_bar(self, wid, x, y, geometry):
        """A double press on the bar at (x, y); the window gets the geometry.
        The first press's drag waits for the pointer to move, so no
        window-manager move can take the second press."""
        self.s.double_click(x, y)
        return self.s.wait_geometry(wid, geometry, timeout=8)

    def shows_bar(self, img):
        """The 32 px bar across the top: in the middle and near both ends."""
        w = img.size[0]
        return all(bar_rows(img, x) >= 32 for x in (w // 2, 300, w - 3 * BUTTON - 20))

    def click_button(self, wid, command):
        """Clicks a title bar button on its icon, as seen on the screen."""
        img = self.window_shot(wid, "before " + command)
        x = button_x(img.size[0], command)
        y = glyph_y(img, x)
        self.assertIsNotNone(y, "no icon for %s on the screen" % command)
        wx, wy, _, _ = self.s.geometry(wid)
        self.s.click(wx + x, wy + y)

    def wait_maximized(self, wid, on):
        harness.wait_until(lambda: self.s.is_maximized(wid) == on, 20, 0.1,
                           "the window to be %s" % ("maximized" if on else "restored"))

    def wait_hidden(self, wid, prog):
        harness.wait_until(lambda: self.s.map_state(wid) == "IsUnMapped", 20, 0.1,
                           "the window to be hidden")
        self.assertFalse(self.s.is_minimized(wid), "hidden by minimising, not by hiding")
        self.assertEqual(self.s.windows(), [])
        time.sleep(1.0)
        self.assertTrue(prog.alive(), "the program ended")
        self.assertEqual(self.s.running_programs(), [prog.pid])

    def forget_saved_state(self):
        """Removes pencere.json (if a move or resize wrote it) once those saves are over."""
        time.sleep(1.2)
        with contextlib.suppress(FileNotFoundError):
            os.remove(self.s.app_file("pencere.json"))

    def wait_saved(self, geom):
        x, y, w, h = geom
        expected = b'{"x":%d,"y":%d,"width":%d,"height":%d,"maximized":false}' % (x, y, w, h)
        harness.wait_until(lambda: self.s.read_window_state()[0] == expected, 10, 0.1,
                           "pencere.json to read %r (it reads %r)"
                           % (expected, self.s.read_window_state()[0]))


class OnTheLoader(TitleBarCase):
    """The loader page (local origin), kept in its offline state."""
    panel_on_start = False

    def start(self):
        prog = self.launch()
        wid = self.s.wait_window()
        self.s.wait_geometry(wid, CENTRED)
        self.wait_shot(wid, lambda im: self.shows_bar(im) and harness.find_button(im) is not None,
                       "the title bar over the offline loader")
        return prog, wid

    def test_minimise_button_minimises(self):
        prog, wid = self.start()
        self.click_button(wid, "window_minimize")
        harness.wait_until(lambda: self.s.is_minimized(wid), 20, 0.1, "the window to minimise")
        self.assertEqual(self.s.map_state(wid), "IsUnMapped")
        self.assertTrue(prog.alive())

    def test_maximise_button_maximises_and_restores(self):
        _, wid = self.start()
        self.click_button(wid, "window_toggle_maximize")
        self.s.wait_geometry(wid, (0, 0, W, H))
        self.wait_maximized(wid, True)
        # The page is painted anew at its new size a moment after the resize.
        self.wait_shot(wid, self.shows_bar, "the title bar across the maximised window")
        # The buttons moved with the right edge.
        self.click_button(wid, "window_toggle_maximize")
        self.s.wait_geometry(wid, CENTRED)
        self.wait_maximized(wid, False)

    def test_close_button_saves_and_hides_and_the_program_runs_on(self):
        prog, wid = self.start()
        self.forget_saved_state()
        self.click_button(wid, "window_close")
        self.wait_hidden(wid, prog)
        self.wait_saved(CENTRED)


class OnTheApp(TitleBarCase):
    app_page = "titlebar.html"

    def test_bar_drag_double_press_commands_and_alt_f4(self):
        prog = self.launch()
        wid = self.s.wait_window()
        app = self.wait_app()[0]
        geom = self.s.wait_geometry(wid, CENTRED)

        # Laid out as it should be: fixed at the top, 32 px, buttons 46 px at the right end.
        self.assertEqual(app["bar"], "true")
        self.assertEqual(app["height"], "32px")
        self.assertEqual(app["padding"], "32px")
        # A page made to fit the window still fits below the bar: no scrollbar.
        self.assertEqual(app["scrolls"], "false")
        self.assertEqual(app["rect"].split(",")[:3], ["0", "0", "1400"])
        for i, command in enumerate(BUTTONS):
            with self.subTest(button=command):
                self.assertEqual(app[command], "%d,0,46,32" % (1400 - BUTTON * (i + 1)))
        shot = self.wait_shot(wid, lambda im: self.shows_bar(im)
                              and near(im.getpixel((700, 40)), APP_BACKGROUND),
                              "the title bar over /app")
        # The icons sit in the middle of the bar.
        for command in BUTTONS:
            self.assertLessEqual(abs(glyph_y(shot, button_x(1400, command)) - 16), 2, command)
        # The brand icon, as the host serves it, at the bar's left end.
        self.assertEqual(app["icon"], "256")
        icon = harness.orange_mask(shot.crop((12, 8, 28, 24)))
        self.assertGreater(sum(1 for v in icon.getdata() if v), 40, "no brand icon in the bar")
        # Below the bar (and its 1 px border) the page begins.
        self.assertTrue(near(shot.getpixel((700, 40)), APP_BACKGROUND), shot.getpixel((700, 40)))
        self.assertLessEqual(bar_rows(shot, 700), 33)

        # Press on the bar, move, release: the window follows the pointer.
        x, y, w, h = geom
        start = (x + 500, y + 16)
        end = (start[0] - 150, start[1] + 120)
        moved = (x - 150, y + 120, w, h)
        asked = self.s.drag(start, end, arrived=lambda: self.s.geometry(wid) == moved)
        self.assertIsNotNone(asked, "pressing the bar asked the window manager for no move")
        self.assertEqual(tuple(asked), start)
        self.s.wait_geometry(wid, moved)
        self.assertFalse(self.s.is_maximized(wid))

        # A double press on the bar maximises; another one restores. Each
        # comes well after the last press: closer presses at the same place
        # in the window would count as a third and fourth, which drag.
        time.sleep(1.0)
        self.double_press_bar(wid, moved[0] + 500, moved[1] + 16, (0, 0, W, H))
        self.wait_maximized(wid, True)
        time.sleep(1.0)
        self.double_press_bar(wid, 500, 16, moved)
        self.wait_maximized(wid, False)

        # The page's own calls: true, then false, and window_is_maximized agrees.
        self.s.click(moved[0] + 700, moved[1] + 500)
        maxed = self.s.panel.wait_report("maximized")[0]
        self.assertEqual(json.loads(maxed["toggled"]), {"ok": True, "value": True})
        self.assertEqual(json.loads(maxed["is"]), {"ok": True, "value": True})
        self.s.wait_geometry(wid, (0, 0, W, H))
        self.wait_maximized(wid, True)
        self.s.click(W // 2, H // 2)
        restored = self.s.panel.wait_report("restored")[0]
        self.assertEqual(json.loads(restored["toggled"]), {"ok": True, "value": False})
        self.assertEqual(json.loads(restored["is"]), {"ok": True, "value": False})
        self.s.wait_geometry(wid, moved)

        # Alt+F4 asks the window to close: it saves and hides; the program runs on.
        self.forget_saved_state()
        self.s.key(wid, "alt+F4")
        self.wait_hidden(wid, prog)
        self.wait_saved(moved)
        self.assertEqual(len(self.s.panel.requests("/app")), 1)


class CloseAndShowAgain(TitleBarCase):

    def test_the_close_button_is_not_left_hovered_when_shown_again(self):
        prog = self.launch()
        wid = self.s.wait_window()
        self.wait_app()
        self.s.wait_geometry(wid, CENTRED)
        self.wait_shot(wid, self.shows_bar, "the title bar")
        self.click_button(wid, "window_close")
        self.wait_hidden(wid, prog)
        # The pointer goes to the panel's icon, far from where the window was.
        self.s.x("xdotool", "mousemove", str(W - 5), str(H - 5))
        self.assertEqual(self.launch().wait(60), 0)
        wid = self.s.wait_window(timeout=20)
        # A column of the close button's cell beside its icon.
        close = CENTRED[2] - BUTTON + 6
        self.wait_shot(wid, lambda im: self.shows_bar(im) and bar_rows(im, close) >= 32,
                       "the close button without its hover red")
        self.assertTrue(prog.alive())


class OnATallPage(TitleBarCase):
    """A page that scrolls: its overlay scrollbar lies along the right edge."""
    app_page = "tall.html"

    def start(self):
        prog = self.launch()
        wid = self.s.wait_window()
        app = self.wait_app()[0]
        self.assertEqual((app["bar"], app["scrolls"]), ("true", "true"))
        self.s.wait_geometry(wid, CENTRED)
        self.wait_shot(wid, self.shows_bar, "the title bar over the tall page")
        return prog, wid

    def test_the_last_pixel_column_of_the_close_button_closes(self):
        prog, wid = self.start()
        x, y, w, _ = self.s.geometry(wid)
        self.s.click(x + w - 1, y + 16)
        self.wait_hidden(wid, prog)

    def test_a_button_still_acts_from_the_keyboard(self):
        prog, wid = self.start()
        # The page has nothing else to focus: Tab reaches the first button.
        self.s.key(wid, "Tab")
        self.s.key(wid, "Return")
        harness.wait_until(lambda: self.s.is_minimized(wid), 20, 0.1, "the window to minimise")
        self.assertTrue(prog.alive())

    def test_the_bar_text_cannot_be_selected(self):
        _, wid = self.start()
        x, y, _, _ = self.s.geometry(wid)
        # A double press on the product name: the window maximises, and no
        # word is selected.
        self.double_press_bar(wid, x + 50, y + 16, (0, 0, W, H))
        self.assertEqual(self.s.panel.wait_report("dblclick")[0]["selection"], "")
        # Select all: the bar's text is the only text, and it stays out.
        self.s.key(wid, "ctrl+a")
        self.assertEqual(self.s.panel.wait_report("select all")[0],
                         {"ev": "select all", "selection": "", "scrollY": "0"})

    def test_the_top_right_pixel_closes_a_maximised_window(self):
        prog, wid = self.start()
        x, y, _, _ = self.s.geometry(wid)
        self.double_press_bar(wid, x + 500, y + 16, (0, 0, W, H))
        self.wait_maximized(wid, True)
        # The page may be laid out at the old width a moment longer.
        self.wait_shot(wid, self.shows_bar, "the title bar across the maximised window")
        # The top-right pixel of the screen is the close button's.
        self.s.click(W - 1, 0)
        self.wait_hidden(wid, prog)


class OptedOut(TitleBarCase):
    app_page = "bare.html"

    def test_page_with_the_attribute_shows_no_bar_until_it_drops_it(self):
        self.launch()
        wid = self.s.wait_window()
        app = self.wait_app()[0]
        self.assertEqual((app["bar"], app["display"], app["padding"]), ("true", "none", "0px"))
        shot = self.wait_shot(wid, lambda im: near(im.getpixel((700, 5)), APP_BACKGROUND),
                              "the page without a bar")
        for x in (5, 700, 1400 - 23):
            self.assertTrue(near(shot.getpixel((x, 16)), APP_BACKGROUND), (x, shot.getpixel((x, 16))))

        x, y, _, _ = self.s.geometry(wid)
        self.s.click(x + 700, y + 500)
        unmarked = self.s.panel.wait_report("unmarked")[0]
        self.assertEqual((unmarked["display"], unmarked["padding"]), ("flex", "32px"))
        self.wait_shot(wid, self.shows_bar, "the bar back")


class OfflineBanner(harness.E2ETestCase):
    app_page = "offline.html"

    def test_banner_follows_the_connection_state(self):
        self.launch()
        steps = json.loads(self.s.panel.wait_report("banner")[0]["steps"])
        shown = {"count": 1, "text": BANNER_TEXT, "tag": "DIV", "parent": "HTML", "last": "true",
                 "style": BANNER_STYLE}
        gone = {"count": 0, "text": "", "tag": "", "parent": "", "last": "false", "style": ""}
        expected = [["loaded offline", shown], ["online", gone], ["offline", shown],
                    ["offline again", shown], ["online again", gone]]
        self.assertEqual([s[0] for s in steps], [e[0] for e in expected])
        for (label, got), (_, want) in zip(steps, expected):
            with self.subTest(label):
                self.assertEqual(got, want)


class OfflineBannerBelowTheBar(TitleBarCase):
    app_page = "banner.html"

    def banner_at(self, top):
        """The banner's amber from row `top` down; above it the bar, or the page."""
        def shows(img):
            above = BAR if top else None
            # Column 6 is left of the bar's icon and of the banner's centred text.
            return (near(img.getpixel((6, top + 1)), AMBER, 8)
                    and near(img.getpixel((6, top + 26)), AMBER, 8)
                    and (above is None or bar_rows(img, 6) >= 32))
        return shows

    def test_banner_shows_below_the_bar_and_at_the_top_without_it(self):
        self.launch()
        wid = self.s.wait_window()
        self.wait_app()
        self.wait_shot(wid, self.shows_bar, "the title bar")
        self.addCleanup(harness.set_online, True)
        harness.set_online(False)
        self.assertEqual(self.s.panel.wait_report("offline")[0]["top"], "32")
        self.wait_shot(wid, self.banner_at(32), "the banner below the bar")

        x, y, _, _ = self.s.geometry(wid)
        self.s.click(x + 700, y + 500)
        self.assertEqual(self.s.panel.wait_report("opted out")[0]["top"], "0")
        self.wait_shot(wid, self.banner_at(0), "the banner at the top")
        self.s.click(x + 700, y + 500)
        self.assertEqual(self.s.panel.wait_report("opted in")[0]["top"], "32")
        self.wait_shot(wid, self.banner_at(32), "the banner below the bar again")

        harness.set_online(True)
        self.wait_shot(wid, lambda im: self.shows_bar(im)
                       and near(im.getpixel((6, 40)), APP_BACKGROUND), "the banner gone")


class OnAFailedLoad(TitleBarCase):
    app_page = "failing-link.html"

    def test_a_page_that_cannot_load_says_why_readably_under_the_bar(self):
        prog = self.launch()
        wid = self.s.wait_window()
        self.wait_app()
        geom = self.s.wait_geometry(wid, CENTRED)
        self.s.panel.stop()
        self.s.click(geom[0] + 700, geom[1] + 450)

        # The engine's reason, dark on a light page, below the bar: the web
        # view's own background is the loader's dark colour.
        def readable(img):
            light = near(img.getpixel((700, 450)), (255, 255, 255))
            text = any(max(img.getpixel((x, y))) < 100 for x in range(20, 400) for y in range(40, 80))
            return self.shows_bar(img) and light and text
        self.wait_shot(wid, readable, "the reason on a light page under the bar")
        # The bar works there: its close button hides the window. (The
        # icon finder would take the light page for part of the icon.)
        self.s.click(geom[0] + button_x(geom[2], "window_close"), geom[1] + 16)
        self.wait_hidden(wid, prog)


if __name__ == "__main__":
    harness.main()
