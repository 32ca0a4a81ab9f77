"""Page commands through the real bridge: grants, arguments, notifications."""

import json
import os
import re
import sys
import time

sys.dont_write_bytecode = True
import harness  # noqa: E402

HOST = harness.HOST
FIFTEEN = (
    "backup_folder", "backup_get_config", "backup_open_folder", "backup_save",
    "backup_set_config", "desktop_notify", "open_external", "print_silent", "update_install",
    "update_status", "window_close", "window_drag", "window_is_maximized", "window_minimize",
    "window_toggle_maximize",
)


def acl(name):
    return "Command %s not allowed by ACL" % name


def invalid(command, key, inner):
    return "invalid args `%s` for command `%s`: %s" % (key, command, inner)


def unkeyed(command):
    """The refusal of a call that did not come through the page API."""
    return "Command %s was not called through the page API" % command


def missing(command, key):
    return invalid(command, key, "command %s missing required key %s" % (command, key))


# Calls of panel/commands.html whose answer is fixed: label -> (ok, value or error text).
EXACT = {
    "unknown": (False, acl("window_maximize")),
    "capital": (False, acl("Window_minimize")),
    "blank": (False, acl("window_minimize ")),
    "component": (False, acl("notification.notify")),
    "opener component": (False, acl("opener.open_url")),
    "updater component": (False, acl("updater.check")),
    "notification api": (False, acl("notification.notify")),
    "opener api": (False, acl("opener.open_url")),
    "open_external no url": (False, missing("open_external", "url")),
    "open_external url 5": (False, invalid("open_external", "url",
                                           "invalid type: integer `5`, expected a string")),
    "open_external url null": (False, invalid("open_external", "url",
                                              "invalid type: null, expected a string")),
    "open_external not an object": (False, missing("open_external", "url")),
    "open_external no scheme": (False, "relative URL without a base"),
    "desktop_notify nothing": (False, missing("desktop_notify", "title")),
    "desktop_notify only body": (False, missing("desktop_notify", "title")),
    "desktop_notify only title": (False, missing("desktop_notify", "body")),
    "desktop_notify title 1": (False, invalid("desktop_notify", "title",
                                              "invalid type: integer `1`, expected a string")),
    # Arguments are read before any body runs, on the task for the two
    # asynchronous commands as well.
    "backup_save": (False, missing("backup_save", "files")),
    "backup_set_config": (False, missing("backup_set_config", "config")),
    "desktop_notify": (False, missing("desktop_notify", "title")),
    "print_silent": (False, missing("print_silent", "widthMm")),
    "open_external": (False, "Bu bağlantı açılamaz."),
    "window_minimize": (True, None),
    "window_close": (True, None),
}


class CommandsFromTheApp(harness.E2ETestCase):
    app_page = "commands.html"

    def suites(self):
        """Runs the page's suite on /app and on /app?x=1#y; returns {href: results}."""
        prog = self.launch()
        self.s.wait_window()
        runs = self.s.panel.wait_report("suite", timeout=90, count=2)
        self.assertTrue(prog.alive(), prog.stderr())
        return prog, {r["href"]: json.loads(r["results"]) for r in runs}

    def test_every_command_reaches_its_handler_and_the_rest_is_refused_exactly(self):
        prog, runs = self.suites()
        self.assertEqual(sorted(runs), ["https://%s/app" % HOST, "https://%s/app?x=1#y" % HOST])
        for href, results in runs.items():
            for name in FIFTEEN:
                with self.subTest(page=href, command=name):
                    outcome = results[name]
                    harness.log("%s: %s -> %r" % (href, name, outcome))
                    if not outcome["ok"]:
                        self.assertNotEqual(outcome["error"], acl(name))
                        self.assertNotIn("not found", outcome["error"])
                        self.assertNotIn("not allowed", outcome["error"])
            with self.subTest(page=href, command="window_is_maximized"):
                self.assertTrue(results["window_is_maximized"]["ok"], results["window_is_maximized"])
                self.assertIsInstance(results["window_is_maximized"]["value"], bool)
            with self.subTest(page=href, command="window_toggle_maximize"):
                toggled = results["window_toggle_maximize"]
                self.assertTrue(toggled["ok"], toggled)
                self.assertIsInstance(toggled["value"], bool)
                # It answers the state it made: the opposite of the one it found.
                self.assertEqual(toggled["value"], not results["window_is_maximized"]["value"])
            for label, (ok, expected) in EXACT.items():
                with self.subTest(page=href, case=label):
                    got = results[label]
                    self.assertEqual((got["ok"], got.get("value") if ok else got.get("error")),
                                     (ok, expected))
        # window_close hid the window; the program keeps running.
        self.assertEqual(self.s.windows(), [])
        self.assertTrue(prog.alive())
        self.assertEqual(len(self.s.panel.requests("/app")), 2)


class FramesOfAnotherOrigin(harness.E2ETestCase):
    app_page = "frames.html"
    panel_extra_ports = (8443,)

    def test_a_frame_of_the_host_on_another_port_is_refused(self):
        prog = self.launch()
        wid = self.s.wait_window()
        top = self.s.panel.wait_report("top")[0]
        self.assertEqual(top["origin"], "https://%s" % HOST)
        self.assertTrue(json.loads(top["result"])["ok"], top)
        frames = {r["origin"]: r for r in self.s.panel.wait_report("frame", count=2)}
        other, same = "https://%s:8443" % HOST, "https://%s" % HOST
        self.assertEqual(sorted(frames), sorted([other, same]))

        for origin, report in frames.items():
            with self.subTest(frame=origin):
                # The page scripts ran in the frame: the page API and its own title bar.
                self.assertEqual((report["framed"], report["api"], report["bar"]),
                                 ("true", "true", "true"))
                results = json.loads(report["results"])
                self.assertEqual(results["unknown"], {"ok": False, "error": acl("window_maximize")})

        refused = json.loads(frames[other]["results"])
        for name in ("window_minimize", "update_status", "window_is_maximized", "backup_save"):
            with self.subTest(frame=other, command=name):
                self.assertEqual(refused[name], {"ok": False, "error": acl(name)})

        # The same page on the default port is admitted.
        admitted = json.loads(frames[same]["results"])
        with self.subTest(frame=same):
            self.assertTrue(admitted["window_is_maximized"]["ok"], admitted)
            self.assertIsInstance(admitted["window_is_maximized"]["value"], bool)
            self.assertNotEqual(admitted["update_status"].get("error"), acl("update_status"))
            self.assertEqual(admitted["backup_save"],
                             {"ok": False, "error": missing("backup_save", "files")})

        # The refused window_minimize did nothing.
        self.assertEqual(self.s.map_state(wid), "IsViewable")
        self.assertFalse(self.s.is_minimized(wid))
        self.assertTrue(prog.alive())


TOO_DEEP = "the command's arguments nest deeper than 4096 levels"

# Calls of panel/robust.html: label -> (ok, value or error text).
ROBUST = {
    "path %FF": (False, acl("\ufffd")),
    "path %C3%28": (False, acl("\ufffd(")),
    "path %C0%AF": (False, acl("\ufffd\ufffd")),
    "path %00": (False, acl("%00")),
    "path name%00": (False, acl("window_close%00")),
    "path %ZZ": (False, acl("%ZZ")),
    "path %": (False, acl("%")),
    # Bodies sent past the page API are refused unread.
    "deep backup_set_config": (False, unkeyed("backup_set_config")),
    "deep backup_save": (False, unkeyed("backup_save")),
    "deep print_silent": (False, unkeyed("print_silent")),
    "deep open_external": (False, unkeyed("open_external")),
    "deep window_close": (False, unkeyed("window_close")),
    "broken utf-8 body": (False, unkeyed("desktop_notify")),
    "config 2048 deep": (True, None),
    "5000 deep through the page API backup_set_config": (False, TOO_DEEP),
    "5000 deep through the page API window_close": (False, TOO_DEEP),
}


class MalformedCalls(harness.E2ETestCase):
    app_page = "robust.html"

    def test_bad_paths_and_deep_bodies_get_a_readable_refusal_and_the_program_answers_on(self):
        prog = self.launch()
        wid = self.s.wait_window()
        results = json.loads(self.s.panel.wait_report("robust", timeout=90)[0]["results"])
        self.assertTrue(prog.alive(), prog.stderr())
        for label, (ok, expected) in ROBUST.items():
            with self.subTest(case=label):
                got = results[label]
                self.assertEqual((got["ok"], got.get("value") if ok else got.get("error")),
                                 (ok, expected))
        self.assertTrue(results["afterwards"]["ok"], results["afterwards"])
        self.assertIsInstance(results["afterwards"]["value"], bool)
        # The refused window_close did not run.
        self.assertEqual(self.s.map_state(wid), "IsViewable")
        self.assertTrue(prog.alive())


# Calls of panel/bodies.html, one per kind of body and sender, each of
# desktop_notify with a title of the wrong type: label -> the answer's error text.
WRONG_TITLE = invalid("desktop_notify", "title", "invalid type: integer `1`, expected a string")
# Every body sent past the page API, whatever its kind or sender, is refused
# unread; the engine could not even hand over some of them.
BODIES = {label: unkeyed("desktop_notify") for label in (
    "string", "ArrayBuffer", "Uint8Array", "DataView", "URLSearchParams", "FormData", "Blob",
    "typed Blob", "Blob of parts", "Blob slice", "empty Blob", "File", "large Blob",
    "FormData with a File", "Request with a Blob", "fetch of a new frame",
    "XMLHttpRequest string", "XMLHttpRequest Blob", "XMLHttpRequest FormData with a File",
    "worker Blob", "worker Blob with a made-up key", "worker Blob with a caught key")}
# The same arguments through the page API arrive whole, and as raw bytes
# they reach the command as bytes.
BODIES["page API"] = WRONG_TITLE
BODIES["page API bytes"] = invalid(
    "desktop_notify", "title",
    "command desktop_notify expected a value for key title but the IPC call used a bytes payload")


class BodiesOfEveryKind(harness.E2ETestCase):
    app_page = "bodies.html"

    def test_every_kind_of_body_gets_an_answer_and_the_program_lives_on(self):
        prog = self.launch()
        wid = self.s.wait_window()
        try:
            results = json.loads(self.s.panel.wait_report("bodies", timeout=120)[0]["results"])
        except harness.Timeout:
            sent = [r.get("label") for r in self.s.panel.reports("sending")]
            self.fail("no answer after %r; the program %s" % (
                sent[-1:], "runs" if prog.alive() else "ended (%s)" % prog.returncode))
        for label, expected in BODIES.items():
            with self.subTest(body=label):
                self.assertEqual(results[label], {"ok": False, "error": expected})
        self.assertEqual(results["afterwards"]["ok"], True, results["afterwards"])
        # A page script watching the options the engine reads never saw the key.
        self.assertEqual(results["keys caught"], 0)
        self.assertEqual(self.s.map_state(wid), "IsViewable")
        self.assertTrue(prog.alive(), prog.stderr())


def chars(text, n):
    """The first n characters of text repeated (as panel/notify.html builds them)."""
    return (text * n)[:n]


# label -> (title sent, body sent); panel/notify.html sends the same.
NOTIFY_CASES = {
    "cut": (chars("Güncelleme hazır: çğıöşü İ ", 121), chars("Gövde metni, ğüşiöç ıİ. ", 401)),
    "emoji whole": (chars("😀", 120), chars("ab", 400)),
    "emoji cut": (chars("🙂", 121), chars("🎉", 401)),
    "combining": ("e\u0301" * 61, "x"),
    "empty body": ("Kısa", ""),
}


class Notifications(harness.E2ETestCase):
    app_page = "notify.html"

    def test_notifications_reach_the_server_cut_to_120_and_400_characters(self):
        log = self.s.start_notification_server()
        prog = self.launch()
        self.s.wait_window()
        results = json.loads(self.s.panel.wait_report("notified")[0]["results"])
        for label in NOTIFY_CASES:
            self.assertEqual(results[label], {"ok": True, "value": None}, label)
        log.wait(len(NOTIFY_CASES))
        time.sleep(0.5)  # a further, unexpected notification would be in by now
        records = log.records()
        for record in records:
            self.assertEqual(record["appname"], "Norvel", record)
        # The recorder runs once per notification, not necessarily in order.
        got = sorted((r["summary"], r["body"]) for r in records)
        self.assertEqual(got, sorted((t[:120], b[:400]) for t, b in NOTIFY_CASES.values()))
        # What the table means: cuts by characters, never inside one.
        shown = dict(got)
        self.assertEqual(len(shown[NOTIFY_CASES["cut"][0][:120]]), 400)
        self.assertEqual(shown["😀" * 120], "ab" * 200)
        self.assertEqual(shown["🙂" * 120], "🎉" * 400)
        self.assertIn("e\u0301" * 60, shown)
        self.assertEqual(shown["Kısa"], "")
        self.assertTrue(prog.alive())


# label -> (title sent, body sent); panel/notify-markup.html sends the same.
MARKUP_CASES = {
    "tags": ("Stok", "Kalan <b>2</b> adet, a<b ve c>d"),
    "formatting": ("Biçim", "<b>KALIN</b> <i>eğik</i> &amp; &lt; ' \""),
    "title": ("<b>Başlık</b> & <i>x</i>", "düz"),
}
NUL_CASES = {
    "nul title": "the notification's title holds a NUL character, "
                 "which the notification service cannot carry",
    "nul body": "the notification's body holds a NUL character, "
                "which the notification service cannot carry",
}


class NotificationMarkup(harness.E2ETestCase):
    app_page = "notify-markup.html"

    def test_a_server_reading_markup_shows_the_characters_sent_and_a_nul_is_refused(self):
        self.s.start_notification_server(markup="full")
        prog = self.launch()
        self.s.wait_window()
        results = json.loads(self.s.panel.wait_report("notified")[0]["results"])
        for label in MARKUP_CASES:
            self.assertEqual(results[label], {"ok": True, "value": None}, label)
        time.sleep(0.5)  # a further, unexpected notification would be in by now
        shown = self.s.shown_notifications()
        # dunst's own format sets the title in bold and nothing else.
        self.assertEqual(sorted(shown, key=repr),
                         sorted(((t + "\n" + b, t) for t, b in MARKUP_CASES.values()), key=repr))
        for label, error in NUL_CASES.items():
            self.assertEqual(results[label], {"ok": False, "error": error}, label)
        self.assertTrue(prog.alive())


class OsErrorTexts(harness.E2ETestCase):
    """Opener and notification failures: an errno in the os-error form, other
    failures in the library's own words."""

    app_page = "errors.html"

    def results(self, **env):
        prog = self.launch(env=self.s.program_env(**env))
        self.s.wait_window()
        results = json.loads(self.s.panel.wait_report("errors", timeout=60)[0]["results"])
        self.assertTrue(prog.alive(), prog.stderr())
        return results

    def test_an_address_too_long_for_the_handler_and_a_refusing_server(self):
        opened = self.s.install_url_handler()
        harness.start_refusing_notification_server(self.s)
        results = self.results()
        self.assertEqual(results["long"], {"ok": False, "error": "Argument list too long (os error 7)"})
        self.assertEqual(results["short"], {"ok": True, "value": None})
        self.assertEqual(results["notify"], {"ok": False, "error": harness.REFUSED_NOTIFICATION})
        opened.wait_for(["https://other.example.test/kisa"])

    def test_a_missing_launcher_and_an_unreachable_bus(self):
        self.s.install_url_handler()
        # GIO starts every handler through its launch helper, named here.
        results = self.results(GIO_LAUNCH_DESKTOP="/nonexistent/gio-launch-desktop",
                               DBUS_SESSION_BUS_ADDRESS="unix:path=/nonexistent/bus")
        enoent = {"ok": False, "error": "No such file or directory (os error 2)"}
        self.assertEqual(results["short"], enoent)
        self.assertEqual(results["notify"], enoent)

    def test_a_handler_whose_program_is_missing_keeps_the_library_text(self):
        # GIO skips a desktop file whose Exec names no program and finds no
        # handler: no errno behind that.
        self.s.install_url_handler()
        apps = os.path.join(self.s.data_home, "applications", "norvel-test-opener.desktop")
        with open(apps) as f:
            entry = f.read()
        with open(apps, "w") as f:
            f.write(re.sub(r"^Exec=\S+", "Exec=/nonexistent/opener", entry, flags=re.M))
        results = self.results()
        self.assertEqual(results["short"], {"ok": False, "error": "Operation not supported"})


if __name__ == "__main__":
    harness.main()
