"""Downloads from the web application: folder, free names, failures, notifications."""

import os
import signal
import sys
import time

sys.dont_write_bytecode = True
import harness  # noqa: E402

DONE = "İndirme tamamlandı"
FAILED = "İndirme başarısız"


def panel_bytes(name):
    with open(os.path.join(harness.PANEL_DIR, name), "rb") as f:
        return f.read()


class Downloads(harness.E2ETestCase):
    app_page = "downloads.html"

    def setUp(self):
        self.upstream = harness.BrokenUpstream()
        self.addCleanup(self.upstream.close)
        self.panel_locations = self.upstream.location
        super().setUp()
        harness.write_user_dirs(self.s, DOWNLOAD="$HOME/İndirilenler")
        self.folder = os.path.join(self.s.home, "İndirilenler")
        os.mkdir(self.folder)
        self.old = os.path.join(self.folder, "rapor.csv")
        with open(self.old, "wb") as f:
            f.write(b"eski,rapor\n")

    def start(self, markup="no"):
        self.notes = self.s.start_notification_server(markup=markup)
        self.prog = self.launch()
        self.wid = self.s.wait_window()
        self.app = self.wait_app()[0]

    def click(self, link):
        left, top, width, height = (int(v) for v in self.app[link].split(","))
        x, y, _, _ = self.s.geometry(self.wid)
        seen = len(self.clicks(link))
        self.s.click(x + left + width // 2, y + top + height // 2)
        try:
            harness.wait_until(lambda: len(self.clicks(link)) > seen, 20, 0.1,
                               "the page to see the click on %s" % link)
        except harness.Timeout:
            self.s.screenshot("unseen-click-" + link)
            raise

    def clicks(self, link):
        return [r for r in self.s.panel.reports("clicked") if r.get("which") == link]

    def files(self):
        return sorted(os.listdir(self.folder))

    def read(self, name):
        with open(os.path.join(self.folder, name), "rb") as f:
            return f.read()

    def wait_notes(self, count):
        return [(r["summary"], r["body"]) for r in self.notes.wait(count)]

    def test_a_download_gets_a_free_name_and_leaves_the_file_of_its_name_alone(self):
        self.start()
        self.click("whole")
        self.assertEqual(self.wait_notes(1), [(DONE, "rapor (1).csv")])
        self.assertEqual(self.files(), ["rapor (1).csv", "rapor.csv"])
        self.assertEqual(self.read("rapor (1).csv"), panel_bytes("report.js"))
        self.assertEqual(self.read("rapor.csv"), b"eski,rapor\n")

        # Again: the next number. A name with a path in it stays in the
        # folder, visible.
        self.click("whole")
        self.assertEqual(self.wait_notes(2)[1], (DONE, "rapor (2).csv"))
        # (The engine tidies the name too, and may add an extension.)
        self.click("sneaky")
        title, name = self.wait_notes(3)[2]
        self.assertEqual(title, DONE)
        self.assertFalse(name.startswith("."), name)
        self.assertIn("profile", name)
        self.assertEqual(self.files(), sorted([name, "rapor (1).csv", "rapor (2).csv", "rapor.csv"]))
        self.assertEqual(self.read(name), panel_bytes("report.js"))
        self.assertEqual([n for n in os.listdir(self.s.home) if "profile" in n], [])
        shot = self.window_shot(self.wid, "after-downloads")
        self.assertTrue(harness.shows_colour(shot, harness.APP_BACKGROUND))
        self.assertTrue(self.prog.alive())

    def test_a_server_reading_markup_shows_the_file_name_as_it_is(self):
        self.start(markup="full")
        self.click("marked")
        title, name = self.wait_notes(1)[0]
        self.assertEqual(title, DONE)
        placed = [n for n in self.files() if n != "rapor.csv"]
        self.assertEqual(len(placed), 1, placed)
        self.assertIn("&lt;2&gt; &amp;", placed[0])  # entities, as a server would read them
        # dunst sets the title in bold; the body shows the name, no tags read.
        self.assertEqual(self.s.shown_notifications(), [(DONE + "\n" + placed[0], DONE)])
        self.assertTrue(self.prog.alive())

    def test_a_dropped_connection_leaves_nothing_and_says_so(self):
        self.start()
        self.click("dropped")
        self.assertEqual(self.wait_notes(1), [(FAILED, "kesik.csv")])
        time.sleep(0.5)  # nothing more is coming
        self.assertEqual(self.files(), ["rapor.csv"])
        self.assertEqual(self.read("rapor.csv"), b"eski,rapor\n")
        self.assertEqual(len(self.notes.records()), 1)
        self.assertTrue(self.prog.alive())

    def test_a_download_folder_that_cannot_be_made_fails_the_download_and_writes_nothing(self):
        blocker = os.path.join(self.s.home, "dosya")
        with open(blocker, "w") as f:
            f.write("bir dosya, klasör değil\n")
        harness.write_user_dirs(self.s, DOWNLOAD="$HOME/dosya/İndirilenler")
        before = sorted(os.listdir(self.s.home))
        self.start()
        self.click("whole")
        self.assertEqual(self.wait_notes(1), [(FAILED, "rapor.csv")])
        time.sleep(0.5)
        self.assertEqual(sorted(os.listdir(self.s.home)), before)
        self.assertEqual(self.files(), ["rapor.csv"])
        self.assertTrue(self.prog.alive())

    def test_a_program_killed_mid_download_leaves_no_file_under_the_final_name(self):
        self.start()
        self.click("held")

        def partial():
            hidden = [n for n in self.files() if n.startswith(".")]
            return any(os.path.getsize(os.path.join(self.folder, n)) > 0 for n in hidden)
        harness.wait_until(partial, 30, what="part of the download on disk")
        self.prog.signal(signal.SIGKILL)
        self.prog.wait(10)
        self.s.kill_leftovers()
        visible = [n for n in self.files() if not n.startswith(".")]
        self.assertEqual(visible, ["rapor.csv"])
        self.assertEqual(self.read("rapor.csv"), b"eski,rapor\n")


if __name__ == "__main__":
    harness.main()
