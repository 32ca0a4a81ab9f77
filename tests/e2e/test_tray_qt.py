"""The notification-area icon in a second, independent host: lxqt-panel, a Qt
panel. Its StatusNotifierItem host paints the icon, a real left click shows
the hidden window, and what the program saves then is where the window is."""

import os
import sys
import time

sys.dont_write_bytecode = True
import harness  # noqa: E402

W, H = harness.SCREEN
PANEL_SIZE = 32
STRIP = (0, 0, W, PANEL_SIZE)

_LXQT_PANEL_CONFIG = """[General]
__userfile__=true
panels=panel1

[panel1]
alignment=-1
animation-duration=0
desktop=0
hidable=false
iconSize=22
lineCount=1
lockPanel=true
panelSize=%d
plugins=statusnotifier
position=Top
reserve-space=true
show-delay=0
visible-margin=true
width=100
width-percent=true

[statusnotifier]
alignment=Right
type=statusnotifier
""" % PANEL_SIZE


def start_lxqt_panel(session, timeout=30):
    """lxqt-panel along the top with only its notification area; returns once
    its watcher owns its name."""
    d = os.path.join(session.config_home, "lxqt")
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "panel.conf"), "w") as f:
        f.write(_LXQT_PANEL_CONFIG)
    env = session._base_env()
    env["QT_QPA_PLATFORM"] = "xcb"
    session._spawn("lxqt-panel", ["lxqt-panel"], env=env)
    session.wait_bus_name(harness.SNI_WATCHER, timeout, "lxqt-panel's notification area")


class QtPanelTest(harness.E2ETestCase):

    def find_icon(self, empty_strip):
        """The centre of the icon that the panel painted."""
        found = [None]

        def painted():
            strip = harness.grab_screen(self.s, STRIP)
            found[0] = harness.orange_mask(strip).getbbox()
            return found[0] is not None and harness.changed_box(empty_strip, strip) is not None
        harness.wait_until(painted, 60, 0.3, "the icon in the panel")
        x0, y0, x1, y1 = found[0]
        return (x0 + x1) // 2, (y0 + y1) // 2

    def test_a_window_shown_by_real_clicks_saves_where_it_is(self):
        """The window manager frames the window anew at every show; what the
        program saves then is the place the window has, never the corner of a
        frame still being made."""
        start_lxqt_panel(self.s)
        time.sleep(1.0)
        empty_strip = harness.grab_screen(self.s, STRIP)
        os.makedirs(self.s.app_data_dir)
        with open(self.s.app_file("pencere.json"), "w") as f:
            f.write('{"x":260,"y":106,"width":1400,"height":900,"maximized":false}')
        prog = self.launch("--gizli")
        self.wait_app()
        icon = self.find_icon(empty_strip)
        for cycle in range(10):
            with self.subTest(cycle=cycle):
                self.s.click(*icon)
                wid = self.s.wait_window(timeout=20)
                harness.wait_until(lambda: self.s.map_state(wid) == "IsViewable", 10, 0.05,
                                   "the window to show")
                # Past the once-a-second rule, so that a save of the show is in.
                time.sleep(1.5)
                x, y, width, height = self.s.geometry(wid)
                state = self.s.read_window_state()[1]
                self.assertIsNotNone(state, "no placement saved")
                self.assertEqual((state["x"], state["y"], state["width"], state["height"]),
                                 (x, y, width, height), "saved %r" % (state,))
                self.s.key(wid, "alt+F4")
                harness.wait_until(lambda: self.s.windows() == [], 10, 0.1, "the window to hide")
                time.sleep(1.2)
        self.assertTrue(prog.alive())


if __name__ == "__main__":
    harness.main()
