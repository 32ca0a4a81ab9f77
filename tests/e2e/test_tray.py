"""The notification-area icon against a watcher and host of our own: what a
panel reads, a left click, the menu's three items, a watcher that comes late
or never."""

import os
import sys
import time

sys.dont_write_bytecode = True
import harness  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
ICON_ICO = os.path.join(HERE, "..", "..", "icons", "icon.ico")
LABELS = ["Norvel'yu aç", "Windows açılınca başlat", "Çıkış"]


def expected_pixmap():
    """The 32 x 32 image of the program's icon file as ARGB, network order."""
    from PIL import Image
    with Image.open(ICON_ICO) as ico:
        ico.size = (32, 32)
        rgba = ico.convert("RGBA").tobytes()
    return b"".join(bytes((rgba[i + 3], rgba[i], rgba[i + 1], rgba[i + 2]))
                    for i in range(0, len(rgba), 4))


class TrayCase(harness.E2ETestCase):

    def setUp(self):
        super().setUp()
        self.host = harness.TrayHost(self.s)
        self.addCleanup(self.host.close)

    def later_start(self):
        """Not a first run: the setup step leaves start at login alone."""
        os.makedirs(self.s.app_data_dir, exist_ok=True)
        with open(self.s.app_file("ilk-acilis"), "w") as f:
            f.write("norvel")

    def start_hidden(self):
        """The program started hidden with a watcher; (program, item's bus name)."""
        watcher = harness.TrayWatcher(self.s)
        prog = self.launch("--gizli")
        service = watcher.wait_item()
        self.wait_app()
        time.sleep(0.5)
        self.assertEqual(self.s.windows(), [])
        return prog, service

    def startup_state(self, service):
        return self.host.menu_items(service)[1][3]

    def wait_startup_state(self, service, state):
        harness.wait_until(lambda: self.startup_state(service) == state, 10, 0.05,
                           "the start-at-login mark to read %d" % state)


class TrayItemTest(TrayCase):

    def test_item_registers_with_tooltip_icon_and_menu(self):
        watcher = harness.TrayWatcher(self.s)
        prog = self.launch()
        service = watcher.wait_item()
        self.assertRegex(service, r"^org\.kde\.StatusNotifierItem-%d-\d+$" % prog.pid)
        props = self.host.properties(service)
        harness.log("item properties: %s" % sorted(props.keys()))
        self.assertEqual(str(props["Title"]), "Norvel")
        self.assertEqual(str(props["Status"]), "Active")
        self.assertEqual(str(props["Category"]), "ApplicationStatus")
        self.assertFalse(bool(props["ItemIsMenu"]))
        # A Qt host reads each property on its own, IconThemePath among them.
        self.assertEqual(str(self.host.property(service, "IconThemePath")), "")
        tip = props["ToolTip"]
        self.assertEqual(str(tip[2]), "Norvel")
        pixmaps = [(int(w), int(h), bytes(bytearray(data))) for w, h, data in props["IconPixmap"]]
        self.assertEqual(len(pixmaps), 1)
        w, h, data = pixmaps[0]
        self.assertEqual((w, h, len(data)), (32, 32, 32 * 32 * 4))
        self.assertEqual(data, expected_pixmap())
        # A first run turned start at login on: the mark shows it.
        self.assertTrue(os.path.exists(self.s.autostart_file))
        items = self.host.menu_items(service)
        self.assertEqual([label for _, label, _, _ in items], LABELS)
        self.assertEqual([kind for _, _, kind, _ in items], ["", "checkmark", ""])
        self.assertEqual(items[1][3], 1)
        self.assertEqual(len(watcher.records()), 1)
        self.stop(prog)

    def test_startup_item_switches_the_entry_and_the_mark_follows_the_disk(self):
        self.later_start()
        watcher = harness.TrayWatcher(self.s)
        prog = self.launch()
        service = watcher.wait_item()
        self.assertFalse(os.path.exists(self.s.autostart_file))
        self.assertEqual(self.startup_state(service), 0)

        self.host.click_menu(service, LABELS[1])
        harness.wait_until(lambda: os.path.exists(self.s.autostart_file), 10, 0.05,
                           "the autostart entry")
        self.wait_startup_state(service, 1)
        with open(self.s.autostart_file) as f:
            self.assertIn("--gizli", f.read())

        self.host.click_menu(service, LABELS[1])
        harness.wait_until(lambda: not os.path.exists(self.s.autostart_file), 10, 0.05,
                           "the autostart entry to go")
        self.wait_startup_state(service, 0)

        # A file where the entry's folder should be: the switch fails, and
        # the mark, flipped by the click, goes back to what is on disk.
        folder = os.path.dirname(self.s.autostart_file)
        os.rmdir(folder)
        with open(folder, "w") as f:
            f.write("not a folder")
        for _ in range(2):
            self.host.click_menu(service, LABELS[1])
            time.sleep(0.5)
            self.assertEqual(self.startup_state(service), 0)
        self.assertTrue(os.path.isfile(folder))
        self.assertTrue(prog.alive())
        self.stop(prog)

    def test_an_entry_a_session_tool_turned_off_reads_off_and_a_click_turns_it_on(self):
        self.later_start()
        folder = os.path.dirname(self.s.autostart_file)
        os.makedirs(folder, exist_ok=True)
        for n, off in enumerate(("Hidden=true", "X-GNOME-Autostart-enabled=false")):
            with self.subTest(off):
                with open(self.s.autostart_file, "w") as f:
                    f.write("[Desktop Entry]\nType=Application\nName=Norvel\n"
                            "Exec=%s --gizli\n%s\n" % (self.binary, off))
                watcher = harness.TrayWatcher(self.s, name="watcher-%d" % n)
                prog = self.launch()
                service = watcher.wait_item()
                self.assertEqual(self.startup_state(service), 0)
                self.host.click_menu(service, LABELS[1])
                self.wait_startup_state(service, 1)
                with open(self.s.autostart_file) as f:
                    entry = f.read()
                self.assertNotIn(off.split("=")[0], entry)
                self.assertIn("--gizli", entry)
                self.stop(prog)
                watcher.stop()

    def test_activate_shows_the_hidden_window_restores_and_raises_it(self):
        prog, service = self.start_hidden()

        self.host.activate(service, 1900, 10)
        wid = self.s.wait_window(timeout=20)
        harness.wait_until(lambda: harness.active_window(self.s) == wid, 10, 0.1, "the window's focus")

        self.s.x("xdotool", "windowminimize", str(wid))
        harness.wait_until(lambda: self.s.is_minimized(wid), 10, 0.1, "the window to minimise")
        self.host.activate(service, 1900, 10)
        harness.wait_until(lambda: not self.s.is_minimized(wid), 10, 0.1, "the window to restore")
        harness.wait_until(lambda: harness.active_window(self.s) == wid, 10, 0.1, "the window's focus")

        # Another window on top: activating brings ours above it.
        other = harness.cover_window(self.s)
        harness.wait_until(lambda: harness.stacking(self.s)[-1] == other, 10, 0.1, "the cover on top")
        self.host.activate(service, 1900, 10)
        harness.wait_until(lambda: harness.stacking(self.s)[-1] == wid, 10, 0.1, "our window on top")
        # The window manager restacks first and hands over the focus after.
        harness.wait_until(lambda: harness.active_window(self.s) == wid, 10, 0.1, "the window's focus")

        # The middle button and the host's own menu request show nothing.
        self.s.x("xdotool", "windowunmap", str(wid))
        harness.wait_until(lambda: self.s.windows() == [], 10, 0.1, "the window to hide")
        for method in ("SecondaryActivate", "ContextMenu"):
            self.host.activate(service, 1900, 10, method=method)
        time.sleep(1.0)
        self.assertEqual(self.s.windows(), [])
        self.assertTrue(prog.alive())
        self.stop(prog)

    def test_open_item_shows_the_hidden_window(self):
        prog, service = self.start_hidden()
        self.host.click_menu(service, LABELS[0])
        wid = self.s.wait_window(timeout=20)
        harness.wait_until(lambda: harness.active_window(self.s) == wid, 10, 0.1, "the window's focus")
        self.stop(prog)

    def test_quit_saves_the_placement_and_exits_zero_shown_or_hidden(self):
        for hidden in (False, True):
            with self.subTest(hidden=hidden):
                state = self.s.app_file("pencere.json")
                if os.path.exists(state):
                    os.remove(state)
                watcher = harness.TrayWatcher(self.s, name="watcher-%d" % hidden)
                prog = self.launch(*(["--gizli"] if hidden else []))
                service = watcher.wait_item()
                self.wait_app(count=hidden + 1)
                if not hidden:
                    wid = self.s.wait_window()
                    self.s.move(wid, 140, 90)
                    self.s.wait_geometry(wid, (140, 90, 1400, 900))
                self.host.click_menu(service, LABELS[2])
                self.assertEqual(prog.wait(30), 0, prog.stderr())
                raw, state_json = self.s.read_window_state()
                harness.log("pencere.json after quit (hidden=%s): %r" % (hidden, raw))
                self.assertIsNotNone(state_json, raw)
                self.assertEqual(state_json["width"], 1400)
                self.assertEqual(state_json["height"], 900)
                self.assertFalse(state_json["maximized"])
                if not hidden:
                    self.assertEqual((state_json["x"], state_json["y"]), (140, 90))
                self.assertEqual(self.s.running_programs(), [])
                watcher.stop()


class TrayWatcherLifeTest(TrayCase):

    def test_a_watcher_that_comes_later_or_again_gets_the_item(self):
        prog = self.launch("--gizli")
        self.wait_app()
        time.sleep(1.0)
        first = harness.TrayWatcher(self.s, name="watcher-late")
        service = first.wait_item()
        self.assertEqual(self.host.menu_items(service)[2][1], LABELS[2])
        first.stop()
        # Another panel takes over: it learns of the item as well.
        second = harness.TrayWatcher(self.s, name="watcher-again")
        self.assertEqual(second.wait_item(), service)
        self.host.activate(service)
        self.s.wait_window(timeout=20)
        self.assertTrue(prog.alive())
        self.stop(prog)

    def test_without_a_watcher_the_program_runs_and_a_second_launch_shows_it(self):
        prog = self.launch("--gizli")
        self.wait_app()
        time.sleep(2.0)
        self.assertTrue(prog.alive(), prog.stderr())
        self.assertEqual(self.s.windows(), [])
        self.assertEqual(self.launch().wait(60), 0)
        self.s.wait_window(timeout=20)
        self.assertTrue(prog.alive())
        self.assertEqual(prog.stderr().strip(), "")
        self.stop(prog)

    def test_without_a_session_bus_the_program_runs_without_an_icon(self):
        env = self.s.program_env(DBUS_SESSION_BUS_ADDRESS="unix:path=%s/no-bus" % self.s.root)
        prog = self.launch(env=env)
        self.wait_app()
        self.s.wait_window()
        time.sleep(1.0)
        self.assertTrue(prog.alive(), prog.stderr())
        self.assertIn("no notification-area icon without a session bus", prog.stderr())
        self.stop(prog)


class OtherWorkspaceTest(TrayCase):
    """A window left on another workspace comes to the user's, shown and
    focused, whichever way it is asked back; the user stays where they are."""

    def desktop(self, wid=None):
        cmd = ["get_desktop_for_window", str(wid)] if wid else ["get_desktop"]
        return int(self.s.x("xdotool", *cmd).stdout.split()[0])

    def test_every_way_back_brings_the_window_to_the_current_workspace(self):
        watcher = harness.TrayWatcher(self.s)
        prog = self.launch()
        service = watcher.wait_item()
        wid = self.s.wait_window()
        self.wait_app()
        ways = {
            "second launch": lambda: self.assertEqual(self.launch().wait(60), 0),
            "left click": lambda: self.host.activate(service, 1900, 10),
            "open item": lambda: self.host.click_menu(service, LABELS[0]),
        }
        for name, way in ways.items():
            with self.subTest(name):
                self.s.x("xdotool", "set_desktop_for_window", str(wid), "1")
                harness.wait_until(lambda: self.s.map_state(wid) != "IsViewable", 10, 0.1,
                                   "the window to leave the workspace")
                self.assertEqual(self.desktop(), 0)
                way()
                try:
                    harness.wait_until(lambda: self.desktop(wid) == 0, 10, 0.1,
                                       "the window on the current workspace")
                except harness.Timeout:
                    self.fail("the window stayed on workspace %d (%s)" % (
                        self.desktop(wid),
                        self.s.x("xprop", "-id", str(wid), "_NET_WM_STATE").stdout.decode()))
                harness.wait_until(lambda: self.s.map_state(wid) == "IsViewable", 10, 0.1,
                                   "the window to show")
                harness.wait_until(lambda: harness.active_window(self.s) == wid, 10, 0.1,
                                   "the window's focus")
                self.assertEqual(self.desktop(), 0, "the user was taken to another workspace")
        self.stop(prog)


class OtherWorkspaceUnderXfwm(OtherWorkspaceTest):
    """The same under xfwm4, which grants an application's own activation."""

    window_manager = "xfwm4"

    def test_every_way_back_brings_the_window_to_the_current_workspace(self):
        super().test_every_way_back_brings_the_window_to_the_current_workspace()


if __name__ == "__main__":
    harness.main()
