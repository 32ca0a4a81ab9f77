"""Pages of the main window keep full speed while the window is hidden."""

import sys

sys.dont_write_bytecode = True
import harness  # noqa: E402


class HiddenPageSpeed(harness.E2ETestCase):
    app_page = "timers.html"

    def fired(self, *args):
        count = len(self.s.panel.reports("timers")) + 1
        prog = self.launch(*args)
        try:
            report = self.s.panel.wait_report("timers", timeout=90, count=count)[-1]
        except harness.Timeout as e:
            # Say what the program was doing: running or gone, and what it said;
            # the page's own "app" report tells whether it started at all.
            self.s.screenshot("no timer report")
            raise harness.HarnessError("%s; program %s, pages asked: %s; stderr:\n%s" % (
                e, "running" if prog.alive() else "ended (%s)" % prog.returncode,
                [r.path + ("?ev=" + r.query["ev"] if "ev" in r.query else "")
                 for r in self.s.panel.requests()], prog.stderr()[-3000:]))
        self.stop(prog)
        return report["visibility"], int(report["fired"])

    def test_an_interval_fires_as_often_hidden_as_shown(self):
        shown_state, shown = self.fired()
        hidden_state, hidden = self.fired("--gizli")
        self.assertEqual((shown_state, hidden_state), ("visible", "hidden"))
        self.assertGreaterEqual(shown, 40, "the interval is slow even when shown")
        self.assertLessEqual(abs(hidden - shown), shown * 0.1,
                             "hidden %d times, shown %d times" % (hidden, shown))


if __name__ == "__main__":
    harness.main()
