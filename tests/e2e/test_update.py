"""The update service of the real program: a feed on the panel's host, signed
packages, the ready notification, update_status and update_install from the
page, the forced install at start, and the focus-triggered check."""

import json
import os
import sys
import time

sys.dont_write_bytecode = True
import harness  # noqa: E402

READY = {"summary": "Norvel güncellemesi hazır",
         "body": "1.6.0 sürümü indirildi. Panelin köşesindeki Güncelle düğmesiyle kurabilirsiniz."}
INSTALLING = {"summary": "Norvel güncelleniyor", "body": "Birkaç saniye içinde yeniden açılacak."}
NOTHING = '{"ok":true,"value":{"current":"1.5.0","ready":null,"notes":null}}'
WEEK = 604800


class UpdateCase(harness.E2ETestCase):
    panel_on_start = False
    app_page = "update.html"
    feed = "file"

    def setUp(self):
        super().setUp()
        binary = harness.update_test_binary()
        if not binary or not os.access(binary, os.X_OK):
            self.fail("NORVEL_UPDATE_TEST_BIN does not name the program built with the test key")
        self.update_binary = binary
        self.updates = harness.UpdateFeed(self.s)
        self.addCleanup(self.updates.close)
        self.s.panel.start(app_page=self.app_page, locations=self.updates.locations(self.feed))
        self.notes = self.s.start_notification_server()
        # The installer's copy of the package goes here, not to the shared /tmp.
        self.temp_dir = os.path.join(self.s.root, "tmp")
        os.makedirs(self.temp_dir, exist_ok=True)

    def launch_updating(self, *args):
        self.started = time.time()
        return self.launch(*args, binary=self.update_binary,
                           env=self.s.program_env(TMPDIR=self.temp_dir))

    def installer_copies(self):
        return [n for n in os.listdir(self.temp_dir) if n.startswith("norvel-update-")]

    def shown(self):
        return [{"summary": r["summary"], "body": r["body"]} for r in self.notes.records()]

    def statuses(self):
        return [r["answer"] for r in self.s.panel.reports("status")]

    def feed_requests(self):
        return self.s.panel.requests(harness.UPDATE_FEED_PATH)

    def write_record(self, first_seen, version="1.6.0"):
        os.makedirs(self.s.app_data_dir, exist_ok=True)
        with open(self.s.app_file("guncelleme.json"), "w") as f:
            f.write('{"first_seen":%d,"version":"%s"}' % (first_seen, version))


class UpdateFoundAndInstalled(UpdateCase):
    def test_ready_after_two_seconds_then_installed_from_the_page(self):
        self.updates.publish("1.6.0", notes="Yedekler artık\n\"hızlı\"")
        prog = self.launch_updating("--gizli", "ek argüman")
        self.assertEqual([{"summary": r["summary"], "body": r["body"]}
                          for r in self.notes.wait(1, timeout=60)], [READY])
        first = self.feed_requests()[0]
        wait = first.time - self.started
        self.assertGreaterEqual(wait, 2.0, "the first check came %.2f s after the start" % wait)
        self.assertLess(wait, 15.0)

        expected = json.dumps({"ok": True, "value": {"current": "1.5.0", "ready": "1.6.0",
                                                     "notes": "Yedekler artık\n\"hızlı\""}},
                              ensure_ascii=False, separators=(",", ":"))
        harness.wait_until(lambda: expected in self.statuses(), 30, what="the pending status")
        record = open(self.s.app_file("guncelleme.json")).read()
        self.assertRegex(record, r'^\{"first_seen":\d+,"version":"1\.6\.0"\}$')
        self.assertTrue(prog.alive())

        self.updates.order_install()
        self.assertEqual(prog.wait(30), 0)
        harness.wait_until(self.updates.installer_ran, 15, what="the installer to run")
        args, started, lock = self.updates.installer_record()
        self.assertEqual(args, ["--passive", "--gizli", "ek argüman"])
        self.assertEqual(lock, "free", "the installer found the instance's lock or socket")
        self.assertGreater(started, first.time)
        # One notification only, and the page got no answer: the process ended.
        self.assertEqual(self.shown(), [READY])
        self.assertEqual(self.s.panel.reports("install"), [])

    def test_version_first_seen_a_week_before_is_installed_at_start(self):
        self.write_record(int(time.time()) - WEEK)
        self.updates.publish("1.6.0")
        prog = self.launch_updating()
        self.assertEqual(prog.wait(60), 0)
        harness.wait_until(self.updates.installer_ran, 15, what="the installer to run")
        args, _, lock = self.updates.installer_record()
        self.assertEqual(args, ["--passive"])
        self.assertEqual(lock, "free")
        # dunst records what it shows a moment later, from a script of its own.
        self.notes.wait(1)
        self.assertEqual(self.shown(), [INSTALLING])

    def test_the_next_start_removes_the_copy_of_an_ended_installer(self):
        self.write_record(int(time.time()) - WEEK)
        self.updates.publish("1.6.0")
        self.assertEqual(self.launch_updating().wait(60), 0)
        harness.wait_until(self.updates.installer_ran, 15, what="the installer to run")
        copies = self.installer_copies()
        self.assertEqual(len(copies), 1, copies)
        # The installer has ended; a copy a minute old is no other start's.
        path = os.path.join(self.temp_dir, copies[0])
        harness.wait_until(lambda: not harness.processes_using(path), 15,
                           what="the installer to end")
        old = time.time() - 120
        os.utime(path, (old, old))
        os.remove(os.path.join(self.updates.dir, "latest.json"))
        prog = self.launch_updating()
        harness.wait_until(lambda: not self.installer_copies(), 30,
                           what="the installer's copy to go")
        self.assertTrue(prog.alive())


class UpdateThatCannotStart(UpdateCase):
    def test_a_package_that_cannot_be_started_leaves_the_program_running_and_guarded(self):
        # Signed, but no program this machine can run.
        self.updates.publish("1.6.0", package=b"\x00\x01 no program\n")
        prog = self.launch_updating()
        self.notes.wait(1, timeout=60)
        self.updates.order_install()
        answer = self.s.panel.wait_report("install", timeout=60)[-1]["answer"]
        self.assertEqual(json.loads(answer), {"ok": False, "error": "Exec format error (os error 8)"})
        self.assertTrue(prog.alive())
        # The guard let go for the installer is back: a second launch hands
        # over to this program and ends, instead of running beside it.
        second = self.launch_updating()
        self.assertEqual(second.wait(30), 0, second.stderr())
        self.assertTrue(prog.alive())
        self.assertEqual(self.s.running_programs(self.update_binary), [prog.pid])


class UpdateRefused(UpdateCase):
    """Nothing pending, no notification, and the program keeps answering."""

    def expect_nothing(self, prog, path):
        self.s.panel.wait_request(path, timeout=60)
        self.s.panel.wait_report("beat", timeout=60)
        beats = len(self.s.panel.reports("beat"))
        # Two more beats: the check has had its time, and the page still gets
        # answers (a beat comes every 2 s or a little more on a busy machine).
        harness.wait_until(lambda: len(self.s.panel.reports("beat")) >= beats + 2, 30, 0.2,
                           "the page to go on answering")
        self.assertTrue(prog.alive())
        self.assertEqual(self.statuses(), [NOTHING])
        self.assertEqual(self.shown(), [])
        self.assertFalse(self.updates.installer_ran())

    def test_a_package_signed_before_the_running_release(self):
        # Well signed once, for 1.4.0, and announced as 1.6.0 a week after
        # 1.6.0 was first seen: neither kept nor installed.
        released = int(os.environ.get("NORVEL_UPDATE_TEST_RELEASE_TIME", "0"))
        self.write_record(int(time.time()) - WEEK)
        record = open(self.s.app_file("guncelleme.json")).read()
        path = self.updates.publish(
            "1.6.0", trusted_comment="timestamp:%d\tfile:norvel-1.4.0.run" % released)
        prog = self.launch_updating()
        self.expect_nothing(prog, "/indir/" + os.path.basename(path))
        self.assertEqual(open(self.s.app_file("guncelleme.json")).read(), record)

    def test_a_package_whose_signature_has_no_time(self):
        path = self.updates.publish("1.6.0", trusted_comment="norvel test package")
        prog = self.launch_updating()
        self.expect_nothing(prog, "/indir/" + os.path.basename(path))
        self.assertFalse(os.path.exists(self.s.app_file("guncelleme.json")))

    def test_a_tampered_package(self):
        path = self.updates.publish("1.6.0", tamper=True)
        prog = self.launch_updating()
        self.expect_nothing(prog, "/indir/" + os.path.basename(path))
        self.assertFalse(os.path.exists(self.s.app_file("guncelleme.json")))

    def not_newer(self, version):
        self.updates.publish(version)
        prog = self.launch_updating()
        self.expect_nothing(prog, harness.UPDATE_FEED_PATH)
        self.assertEqual(self.s.panel.requests("/indir/norvel-%s.run" % version), [])

    def test_the_same_version(self):
        self.not_newer("1.5.0")

    def test_an_older_version(self):
        self.not_newer("1.4.9")

    def test_a_package_over_http(self):
        self.updates.publish("1.6.0", url="http://%s/indir/norvel-1.6.0.run" % harness.HOST)
        prog = self.launch_updating()
        self.expect_nothing(prog, harness.UPDATE_FEED_PATH)
        self.assertEqual(self.s.panel.requests("/indir/norvel-1.6.0.run"), [])


class UpdateFeedAnswers204(UpdateCase):
    feed = 204

    def test_no_content_is_no_update(self):
        self.updates.publish("1.6.0")
        prog = self.launch_updating()
        self.expect_nothing(prog, harness.UPDATE_FEED_PATH)
        self.assertEqual(self.s.panel.requests("/indir/norvel-1.6.0.run"), [])

    expect_nothing = UpdateRefused.expect_nothing


class UpdateFeedNeverAnswers(UpdateCase):
    feed = "silent"

    def test_a_server_that_never_answers(self):
        prog = self.launch_updating()
        # nginx logs the request only when it ends; the page's beats show the
        # program answering while its check waits.
        harness.wait_until(lambda: len(self.s.panel.reports("beat")) >= 4, 60,
                           what="the page's beats")
        self.assertTrue(prog.alive())
        self.assertEqual(self.statuses(), [NOTHING])
        self.assertEqual(self.shown(), [])


class UpdateOnFocus(UpdateCase):
    feed = 204

    def test_focus_a_minute_after_the_last_check_starts_one(self):
        prog = self.launch_updating()
        wid = self.s.wait_window()
        self.s.panel.wait_request(harness.UPDATE_FEED_PATH, timeout=60)

        def refocus():
            self.s.x("xdotool", "windowminimize", "--sync", str(wid))
            self.s.activate(wid)

        # Within the minute: no check.
        refocus()
        time.sleep(2)
        self.assertEqual(len(self.feed_requests()), 1)

        first = self.feed_requests()[0].time
        time.sleep(max(0.0, first + 61 - time.time()))
        refocus()
        second = self.s.panel.wait_request(harness.UPDATE_FEED_PATH, timeout=20, count=2)[1]
        self.assertGreaterEqual(second.time - first, 60)
        self.assertLess(second.time - first, 100)
        self.assertTrue(prog.alive())


if __name__ == "__main__":
    harness.main()
