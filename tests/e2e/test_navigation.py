"""Navigation, new windows and open_external: the page stays, links go to the default handler."""

import json
import sys
import time

sys.dont_write_bytecode = True
import harness  # noqa: E402

HOST = harness.HOST
OTHER_HOST = harness.OTHER_HOST
REFUSED = "Bu bağlantı açılamaz."

# The steps of panel/links.html, in order: label -> (URL the default handler
# gets, or None when nothing may open; what the page's call answers, when it
# makes one).
STEPS = {
    "https link": ("https://other.example.test/x", None),
    "mailto link": ("mailto:a@b.c", None),
    "tel link": ("tel:+905551112233", None),
    # A site that answers: it is judged by the address it answered from.
    "https link to a live site": ("https://%s/live" % OTHER_HOST, None),
    "redirect to another site": ("https://%s/landed" % OTHER_HOST, None),
    "file link": (None, None),
    "http link of the host": (None, None),
    "capitals": ("https://other.example.test/Caps", None),
    "host as prefix": ("https://%s.example.test/longer" % HOST, None),
    "host as suffix": ("https://evil%s/suffix" % HOST, None),
    "trailing dot": ("https://%s./dot" % HOST, None),
    # A server on loopback is another site, not the program's own pages.
    "https on loopback": ("https://localhost:8443/loop", None),
    "http on loopback": (None, None),
    "data link": (None, None),
    "ftp link": (None, None),
    "script location": ("https://other.example.test/loc", None),
    # window.open gets no window, whatever the address; the rule hands the
    # address out, the application's own pages included.
    "window.open https": ("https://other.example.test/y", {"opened": "null"}),
    "window.open own page": ("https://%s/app" % HOST, {"opened": "null"}),
    "window.open tel": ("tel:+900000000000", {"opened": "null"}),
    "window.open http": (None, {"opened": "null"}),
    "open_external https": ("https://other.example.test/z", {"ok": True, "value": None}),
    "open_external http": (None, {"ok": False, "error": REFUSED}),
    "open_external blanks and capitals": ("https://other.example.test/Ext",
                                          {"ok": True, "value": None}),
    "open_external mailto": ("mailto:ext@b.c", {"ok": True, "value": None}),
    "open_external javascript": (None, {"ok": False, "error": REFUSED}),
    "open_external file": (None, {"ok": False, "error": REFUSED}),
    "open_external no scheme": (None, {"ok": False, "error": "relative URL without a base"}),
}


LOOPBACK_HTTP_PORT = 8080  # as in panel/links.html


class Navigation(harness.E2ETestCase):
    app_page = "links.html"
    # The panel's server also answers there, as a site on loopback would.
    panel_extra_ports = (8443,)
    panel_locations = "location = /away { return 302 https://%s/landed; }" % OTHER_HOST

    def setUp(self):
        super().setUp()
        self.opened = self.s.install_url_handler()
        self.loopback = harness.LoopbackHttp(LOOPBACK_HTTP_PORT)
        self.addCleanup(self.loopback.close)

    def go_on(self, wid):
        """The click that lets the page do its next step (a bare spot of the page)."""
        x, y, _, _ = self.s.geometry(wid)
        self.s.click(x + 900, y + 700)

    def wait_step(self, i):
        """The page's report of step i; a report cancelled by a refused
        navigation is sent again, so the same step may come more than once."""
        def found():
            steps = [r for r in self.s.panel.reports("step") if r.get("i") == str(i)]
            return steps[0] if steps else None
        return harness.wait_until(found, 60, what="the report of step %d" % i)

    def click_link(self, wid, rect, button):
        left, top, width, height = (int(v) for v in rect.split(","))
        x, y, _, _ = self.s.geometry(wid)
        self.s.click(x + left + width // 2, y + top + height // 2, button)

    def assert_one_window(self, wid):
        self.assertEqual(self.s.client_windows(), [wid])

    def test_links_leave_the_page_in_place_and_reach_the_default_handler(self):
        prog = self.launch()
        wid = self.s.wait_window()
        app = self.wait_app()[0]
        self.assertEqual(self.s.client_windows(), [wid])

        for i, (label, (url, answer)) in enumerate(STEPS.items()):
            with self.subTest(step=label):
                self.go_on(wid)
                step = self.wait_step(i)
                self.assertEqual((step["label"], step["load"]), (label, app["load"]))
                self.assertEqual(json.loads(step["result"]), answer)
                if url is not None:
                    self.opened.wait_for([url])
                self.assert_one_window(wid)

        # Real clicks. The primary button on a target="_blank" link: the
        # opener component's page script takes the click over and asks its
        # own command, which no grant admits, so nothing opens.
        self.click_link(wid, app["blank"], 1)
        blank = self.s.panel.wait_report("blank")[0]
        self.assertEqual((blank["button"], blank["prevented"]), ("0", "true"))
        # The middle button asks for a new window: refused, handed out.
        self.click_link(wid, app["middle"], 2)
        self.assertEqual(self.s.panel.wait_report("middle")[0]["button"], "1")
        self.opened.wait_for(["https://other.example.test/middle"])
        self.assert_one_window(wid)

        # Still the same document on /app.
        self.go_on(wid)
        alive = self.s.panel.wait_report("alive")[0]
        self.assertEqual((alive["load"], alive["href"]), (app["load"], "https://%s/app" % HOST))
        self.assertEqual(len(self.s.panel.requests("/app")), 1)
        # The engine does not say which frame navigates, so a navigation is
        # judged by its answer: the loopback site was asked once, and its
        # answer dropped.
        self.assertEqual(self.loopback.paths(), ["/loop"])
        # The other site's pages were fetched the same way, each once (the
        # program's own update check asks for the feed besides).
        self.assertEqual([r.uri for r in self.s.panel.requests()
                          if r.path not in ("/favicon.ico", "/app", "/report", "/report.js",
                                            "/calls.js", "/marka/norvel-simge-256.webp",
                                            "/indir/latest.json")],
                         ["/live", "/away", "/landed"])

        # Exactly these reached the handler, each once: nothing for http,
        # data, ftp, javascript or file addresses, nor for the _blank click.
        time.sleep(1.0)  # a stray late launch would have recorded by now
        expected = [u for u, _ in STEPS.values() if u] + ["https://other.example.test/middle"]
        self.assertEqual(sorted(self.opened.urls()), sorted(expected))
        self.assertTrue(prog.alive())
        self.assertEqual(self.s.windows(), [wid])


class FramesOfOtherSites(harness.E2ETestCase):
    app_page = "foreign_frames.html"

    def test_frames_are_not_judged_and_hand_nothing_out(self):
        opened = self.s.install_url_handler()
        prog = self.launch()
        wid = self.s.wait_window()
        self.assertEqual(self.wait_app()[0]["href"], "https://%s/app" % HOST)
        # The frame of another site loads, as a frame of the page.
        frame = self.s.panel.wait_report("frame")[0]
        self.assertEqual((frame["origin"], frame["framed"]),
                         ("https://%s" % OTHER_HOST, "true"))
        # Its commands are still refused by the grants.
        self.assertFalse(json.loads(frame["results"])["window_is_maximized"]["ok"])
        # Nothing reaches the default handler: not the other site, not the
        # unknown host, not mailto: or tel:.
        time.sleep(3.0)  # a stray late launch would have recorded by now
        self.assertEqual(opened.urls(), [])
        self.assertEqual(self.s.panel.reports("app")[0]["href"], "https://%s/app" % HOST)
        self.assertEqual(len(self.s.panel.requests("/app")), 1)
        self.assertTrue(prog.alive())
        self.assertEqual(self.s.windows(), [wid])



class ContactLinkClicks(harness.E2ETestCase):
    """A click on a mail or telephone link hands it out without starting a
    navigation, so the page's own requests in flight are not cancelled."""

    app_page = "mail-click.html"

    def setUp(self):
        self.upstream = harness._HeldProbe()
        self.addCleanup(self.upstream.close)
        self.panel_locations = ("location /held/ { proxy_pass http://127.0.0.1:%d; "
                                "proxy_read_timeout 600s; }" % self.upstream.port)
        super().setUp()
        self.opened = self.s.install_url_handler()

    def test_a_save_under_way_survives_a_click_on_a_contact_link(self):
        # Off the window while the loader hands over: a page that comes
        # under a resting pointer takes the element there as hovered already
        # and sends it no mouseover, which the wait below looks for.
        harness.pointer_to(self.s, 1, 1)
        self.launch()
        wid = self.s.wait_window()
        app = self.wait_app()[0]
        harness.wait_until(lambda: len(self.upstream.arrivals) >= 2, 30,
                           what="both saves to reach the server")
        x, y, _, _ = self.s.geometry(wid)
        for which, url in (("mail", "mailto:musteri@norvel.test"), ("tel", "tel:+905551112233")):
            left, top, width, height = (int(v) for v in app[which].split(","))
            at = (x + left + width // 2, y + top + height // 2)
            # The pointer first rests on the link until the page sees it, so
            # that the click goes to a page that takes input.
            harness.pointer_to(self.s, *at)
            self.s.panel.wait_request("/report", 30, match=lambda r: r.query.get("ev") == "over"
                                      and r.query.get("which") == which)
            self.s.click(*at)
            try:
                self.opened.wait_for([url])
            except harness.Timeout:
                clicked = [r["which"] for r in self.s.panel.reports("clicked")]
                raise AssertionError("no %s after a click that the page %s" % (
                    url, "saw" if which in clicked else "never saw"))
        self.upstream.released.set()
        saved = {r["which"]: r["outcome"] for r in self.s.panel.wait_report("saved", count=2)}
        self.assertEqual(saved, {"mail": "ok 200", "tel": "ok 200"})

if __name__ == "__main__":
    harness.main()
