"""The notification-area icon in a real panel: xfce4-panel's notification
area paints it, a real left click shows the window, a right click opens the
menu, whose "Çıkış" ends the program."""

import sys
import time

sys.dont_write_bytecode = True
import harness  # noqa: E402

W, H = harness.SCREEN
STRIP = (0, 0, W, harness.XFCE_PANEL_SIZE)


class XfcePanelTest(harness.E2ETestCase):

    def find_icon(self, empty_strip):
        """The box where the icon was painted in the panel."""
        found = [None]

        def painted():
            strip = harness.grab_screen(self.s, STRIP)
            box = harness.changed_box(empty_strip, strip)
            orange = harness.orange_mask(strip).getbbox()
            if box and orange:
                found[0] = (box, orange)
                return True
            return False
        harness.wait_until(painted, 60, 0.3, "the icon in the panel")
        box, orange = found[0]
        self.s.screenshot("icon-in-panel")
        return box, orange

    def test_icon_is_painted_and_answers_real_clicks(self):
        harness.start_xfce_panel(self.s)
        time.sleep(1.0)
        empty_strip = harness.grab_screen(self.s, STRIP)
        prog = self.launch("--gizli")
        self.wait_app()
        box, orange = self.find_icon(empty_strip)
        harness.log("icon painted at %r, its orange at %r" % (box, orange))
        x0, y0, x1, y1 = orange
        # Painted at the panel's icon size, not the item's 32 pixels.
        self.assertLessEqual(x1 - x0, 24)
        self.assertLessEqual(y1 - y0, 24)
        self.assertGreaterEqual(x1 - x0, 8)
        centre = ((x0 + x1) // 2, (y0 + y1) // 2)

        # Hovering: the panel shows a tooltip next to the icon.
        before = harness.grab_screen(self.s)
        harness.pointer_to(self.s, *centre)
        harness.wait_until(lambda: harness.changed_box(before, harness.grab_screen(self.s)),
                           20, 0.2, "a tooltip")
        self.s.screenshot("tooltip")
        harness.pointer_to(self.s, W // 2, H // 2)
        harness.wait_until(lambda: not harness.changed_box(before, harness.grab_screen(self.s)),
                           20, 0.2, "the tooltip to go")

        # Right click: the menu opens below the panel, the window stays hidden.
        self.assertEqual(self.s.windows(), [])
        before = harness.grab_screen(self.s)
        self.s.click(*centre, button=3)
        menu = [None]

        # Open once its box stays the same over two looks: fully painted.
        def menu_open():
            box = harness.changed_box(before, harness.grab_screen(self.s))
            steady = box is not None and box == menu[0]
            menu[0] = box
            return steady and box[3] > harness.XFCE_PANEL_SIZE + 20
        harness.wait_until(menu_open, 20, 0.2, "the menu to open")
        self.s.screenshot("menu-open")
        harness.log("menu painted at %r" % (menu[0],))
        time.sleep(0.5)
        self.assertEqual(self.s.windows(), [])
        self.s.x("xdotool", "key", "Escape")

        def menu_closed():
            box = harness.changed_box(before, harness.grab_screen(self.s))
            return box is None or box[3] <= harness.XFCE_PANEL_SIZE
        harness.wait_until(menu_closed, 20, 0.2, "the menu to close")

        # Left click: the hidden window shows and gets the focus; no menu
        # opens where the right click's did (left of the centred window).
        below_icon = (0, harness.XFCE_PANEL_SIZE + 1, 250, 50)
        before = harness.grab_screen(self.s, below_icon)
        self.s.click(*centre, button=1)
        wid = self.s.wait_window(timeout=20)
        harness.wait_until(lambda: harness.active_window(self.s) == wid, 10, 0.1, "the focus")
        time.sleep(0.5)
        self.s.screenshot("window-shown")
        self.assertIsNone(harness.changed_box(before, harness.grab_screen(self.s, below_icon)))

        # Right click again and choose the last item: the program ends with 0.
        self.s.x("xdotool", "windowunmap", str(wid))
        harness.wait_until(lambda: self.s.windows() == [], 10, 0.1, "the window to hide")
        time.sleep(0.5)
        before = harness.grab_screen(self.s)
        menu[0] = None
        self.s.click(*centre, button=3)
        harness.wait_until(menu_open, 20, 0.2, "the menu to open again")
        mx0, my0, mx1, my1 = menu[0]
        my0 = max(my0, harness.XFCE_PANEL_SIZE)
        # Three items of one height: the last one's middle.
        self.s.click((mx0 + mx1) // 2, my1 - (my1 - my0) // 6, button=1)
        self.assertEqual(prog.wait(30), 0, prog.stderr())
        _, state = self.s.read_window_state()
        self.assertIsNotNone(state)


if __name__ == "__main__":
    harness.main()
