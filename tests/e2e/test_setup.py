"""The setup step: first-run marker, start at login, hidden start, fatal failure."""

import contextlib
import os
import shlex
import signal
import stat
import sys
import time

sys.dont_write_bytecode = True
import harness  # noqa: E402

SETUP_FAILURE = "Failed to setup app: error encountered during setup hook: "


def desktop_entry(path):
    """The keys of a desktop file's [Desktop Entry] group."""
    keys, group = {}, None
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line.startswith("[") and line.endswith("]"):
                group = line[1:-1]
            elif group == "Desktop Entry" and "=" in line and not line.startswith("#"):
                k, v = line.split("=", 1)
                keys[k.strip()] = v.strip()
    return keys


class SetupTest(harness.E2ETestCase):

    def run_until_window(self, *args):
        """Starts the program and stops it once its window is up (setup is done then)."""
        prog = self.launch(*args)
        try:
            self.s.wait_window()
        finally:
            self.stop(prog)

    @property
    def marker(self):
        return self.s.app_file("ilk-acilis")

    def read_marker(self):
        with open(self.marker, "rb") as f:
            return f.read()

    def test_first_run_writes_marker_and_autostart_a_later_run_neither(self):
        self.run_until_window()
        self.assertEqual(self.read_marker(), b"norvel")
        entry = desktop_entry(self.s.autostart_file)
        argv = shlex.split(entry["Exec"])
        self.assertEqual(argv[-1], "--gizli")
        self.assertEqual(os.path.realpath(argv[0]), os.path.realpath(self.binary))
        self.assertEqual(entry.get("Type"), "Application")

        # Turned off by the user (or the tray): a later start leaves it off.
        os.remove(self.s.autostart_file)
        before = os.stat(self.marker).st_mtime_ns
        time.sleep(0.05)
        self.run_until_window()
        self.assertFalse(os.path.exists(self.s.autostart_file))
        self.assertEqual(self.read_marker(), b"norvel")
        self.assertEqual(os.stat(self.marker).st_mtime_ns, before)

    def test_marker_content_decides_the_first_run(self):
        cases = [
            (b"norvel\n", False),
            (b"  norvel \r\n", False),
            (b"Norvel", True),
            (b"norvelx", True),
            (b"", True),
            (b"\xffnorvel", True),
        ]
        os.makedirs(self.s.app_data_dir, exist_ok=True)
        for content, first in cases:
            with self.subTest(content=content):
                with contextlib.suppress(FileNotFoundError):
                    os.remove(self.s.autostart_file)
                with open(self.marker, "wb") as f:
                    f.write(content)
                self.run_until_window()
                self.assertEqual(os.path.exists(self.s.autostart_file), first)
                self.assertEqual(self.read_marker(), b"norvel" if first else content)

    def test_hidden_start_needs_the_exact_flag(self):
        cases = [
            (("eins", "--gizli", "zwei"), True),
            (("--gizli",), True),
            (("--GIZLI",), False),
            (("-gizli",), False),
            (("--gizli=1",), False),
            (("x--gizli",), False),
        ]
        for args, hidden in cases:
            with self.subTest(args=args):
                seen = len(self.s.panel.reports("app"))
                prog = self.launch(*args)
                try:
                    if hidden:
                        self.wait_app(count=seen + 1)
                        time.sleep(0.5)
                        self.assertEqual(self.s.windows(), [])
                        self.assertTrue(prog.alive())
                    else:
                        self.s.wait_window()
                finally:
                    self.stop(prog)

    def test_fifos_in_place_of_the_state_files_read_as_missing(self):
        os.makedirs(self.s.app_data_dir, exist_ok=True)
        for name in ("ilk-acilis", "pencere.json", "guncelleme.json", "yedek-ayari.json"):
            os.mkfifo(self.s.app_file(name))
        prog = self.launch()
        wid = self.s.wait_window(timeout=30)
        self.wait_app()
        # No stored placement: the window opens at its creation size, centred.
        W, H = harness.SCREEN
        self.s.wait_geometry(wid, ((W - 1400) // 2, (H - 900) // 2, 1400, 900))
        # No marker either: this was a first run, which writes one in its place.
        self.assertEqual(self.read_marker(), b"norvel")
        self.assertTrue(os.path.exists(self.s.autostart_file))
        for name in ("guncelleme.json", "yedek-ayari.json"):
            self.assertTrue(stat.S_ISFIFO(os.stat(self.s.app_file(name)).st_mode), name)
        self.stop(prog)

    def test_data_folder_that_cannot_be_made_aborts_with_the_setup_report(self):
        blocker = os.path.join(self.s.home, "not-a-folder")
        with open(blocker, "w") as f:
            f.write("x")
        env = self.s.program_env(XDG_DATA_HOME=os.path.join(blocker, "share"))
        prog = self.launch(env=env)
        rc = prog.wait(90)
        err = prog.stderr()
        self.assertEqual(rc, -signal.SIGABRT, "stderr: %s" % err)
        lines = [l for l in err.splitlines() if SETUP_FAILURE in l]
        self.assertTrue(lines, "no setup failure report in stderr: %r" % err)
        self.assertTrue(lines[0].startswith(SETUP_FAILURE), lines[0])
        self.assertTrue(lines[0][len(SETUP_FAILURE):].strip(), "the report carries no error text")
        self.assertEqual(self.s.windows(), [])


if __name__ == "__main__":
    harness.main()
