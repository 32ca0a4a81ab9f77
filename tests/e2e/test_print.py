"""Silent printing from the real page on a CUPS daemon of the test's own."""

import json
import os
import shutil
import sys
import time

sys.dont_write_bytecode = True
import harness  # noqa: E402

FAILED = "Yazdırılamadı."
SILENT = "Yazıcı yanıt vermedi."
BLUE = (0x15, 0x65, 0xc0)
TEXT = "NORVEL FIS 4711"


def near(colour, expected, tolerance=24):
    return all(abs(a - b) <= tolerance for a, b in zip(colour, expected))


def first_blue(img, row=None, column=None, reverse=False):
    """Distance in pixels from the edge to the first blue pixel along a row or column."""
    if row is not None:
        points = [(x, row) for x in range(img.width)]
    else:
        points = [(column, y) for y in range(img.height)]
    if reverse:
        points.reverse()
    for i, point in enumerate(points):
        if near(img.getpixel(point), BLUE):
            return i
    return None


class PrintingCase(harness.E2ETestCase):
    panel_on_start = False
    print_page = "print.html"

    def setUp(self):
        super().setUp()
        self.plan_file = os.path.join(self.s.panel.dir, "print-plan.json")
        self.plan_id = 0
        self.s.panel.start(app_page=self.print_page, locations=(
            "        location = /print-plan { default_type application/json; alias %s; }"
            % self.plan_file))
        self.spooler = harness.PrintSpooler(self.s)
        self.addCleanup(self.spooler.close)

    def start(self, printer=True):
        self.spooler.start(printer=printer)
        self.prog = self.launch(env=self.s.program_env(**self.spooler.env()))
        self.s.panel.wait_report("ready", timeout=90)
        return self.prog

    def write_plan(self, *calls, probe=False):
        """Gives the page its next plan: the calls to start at once."""
        self.plan_id += 1
        with open(self.plan_file + ".new", "w") as f:
            json.dump({"id": self.plan_id, "calls": [list(c) for c in calls], "probe": probe}, f)
        os.chmod(self.plan_file + ".new", 0o644)
        os.replace(self.plan_file + ".new", self.plan_file)

    def print_calls(self, *calls, probe=False, timeout=60, earlier_reports=None):
        """Runs the calls at once from the page; returns (results, probes).
        earlier_reports: how many plans reported before (all, unless told)."""
        self.write_plan(*calls, probe=probe)
        count = self.plan_id if earlier_reports is None else earlier_reports + 1
        reports = self.s.panel.wait_report("printed", timeout=timeout, count=count)
        got = [r for r in reports if r["id"] == str(self.plan_id)]
        self.assertEqual(len(got), 1, reports)
        return json.loads(got[0]["results"]), json.loads(got[0]["probes"])

    def assert_answers(self, results, expected):
        self.assertEqual([(r["ok"], r.get("value") if r["ok"] else r["error"]) for r in results],
                         expected)

    def assert_page(self, pdf, width, height, margin):
        shutil.copy(pdf, self.s.logs)  # kept with the test's logs
        w, h = harness.pdf_page_size_mm(pdf)
        self.assertAlmostEqual(w, width, delta=0.3)
        self.assertAlmostEqual(h, height, delta=0.3)
        self.assertIn(TEXT, harness.pdf_text(pdf))
        dpi = 144
        img = harness.pdf_page_image(pdf, dpi)
        mm = dpi / 25.4
        # The page's background is printed, inside the margins and not outside.
        centre = (img.width // 2, img.height // 2)
        self.assertTrue(near(img.getpixel(centre), BLUE), img.getpixel(centre))
        if margin > 1:
            self.assertTrue(near(img.getpixel((int(margin * mm / 2), img.height // 2)),
                                 (255, 255, 255)))
        middle_row, middle_column = img.height // 2, img.width // 2
        edges = {
            "left": first_blue(img, row=middle_row),
            "right": first_blue(img, row=middle_row, reverse=True),
            "top": first_blue(img, column=middle_column),
            "bottom": first_blue(img, column=middle_column, reverse=True),
        }
        for side, pixels in edges.items():
            self.assertIsNotNone(pixels, side)
            self.assertAlmostEqual(pixels / mm, margin, delta=0.6, msg="%s: %s" % (side, edges))


class SilentPrinting(PrintingCase):
    def test_each_page_comes_out_at_its_size_and_margin_with_text_and_background(self):
        self.start()
        cases = [(210, 297, 10), (80, 200, 3), (100.5, 150.25, 0)]
        for n, (width, height, margin) in enumerate(cases, 1):
            results, _ = self.print_calls((width, height, margin))
            self.assert_answers(results, [(True, None)])
            pdfs = self.spooler.wait_pdfs(n)
            self.assert_page(pdfs[-1], width, height, margin)
        self.assertTrue(self.prog.alive(), self.prog.stderr())

    def test_a_page_that_cannot_be_set_up_prints_nothing(self):
        self.start()
        results, _ = self.print_calls((80, 200, 40), (0, 297, 10), (210, 297, -1))
        self.assert_answers(results, [
            (False, "the left margin 40 mm and the right margin 40 mm leave nothing to print "
                    "on a page 80 mm wide"),
            (False, "the page width 0 mm is not a positive, finite length"),
            (False, "the top margin -1 mm is not a finite length of zero or more"),
        ])
        time.sleep(2)
        self.assertEqual(self.spooler.pdfs(), [])

    def test_the_longest_sides_the_print_system_makes_come_out_whole_and_longer_are_refused(self):
        self.start()
        longest = 184956  # Ghostscript in the spooler's filters stops short of 2^19 points
        results, _ = self.print_calls((5000, 297, 0), (longest, 297, 0), (297, longest, 0),
                                      (185000, 297, 0), (1e6, 297, 0), (297, 1e6, 0))
        too_long = "the page %s %s mm is longer than the 184956 mm the print system can make"
        self.assert_answers(results, [(True, None)] * 3 + [
            (False, too_long % ("width", "185000")),
            (False, too_long % ("width", "1e+06")),
            (False, too_long % ("height", "1e+06")),
        ])
        pdfs = self.spooler.wait_pdfs(3)
        time.sleep(2)  # a further, unexpected job would be in by now
        self.assertEqual(len(self.spooler.pdfs()), 3)
        sizes = sorted(harness.pdf_page_size_mm(p, shown=True) for p in pdfs)
        for (width, height), expected in zip(sizes, [(297, longest), (5000, 297), (longest, 297)]):
            self.assertAlmostEqual(width, expected[0], delta=0.3, msg=sizes)
            self.assertAlmostEqual(height, expected[1], delta=0.3, msg=sizes)

    def test_two_calls_in_quick_succession_give_two_pdfs_and_two_answers(self):
        self.start()
        results, _ = self.print_calls((210, 297, 10), (80, 200, 3))
        self.assert_answers(results, [(True, None), (True, None)])
        pdfs = self.spooler.wait_pdfs(2)
        sizes = sorted(tuple(round(v) for v in harness.pdf_page_size_mm(p)) for p in pdfs)
        self.assertEqual(sizes, [(80, 200), (210, 297)])

    def assert_a_broken_queue_fails_the_call(self, break_queue):
        self.start()
        break_queue()
        results, _ = self.print_calls((80, 200, 3))
        self.assert_answers(results, [(False, FAILED)])
        time.sleep(2)
        self.assertEqual(self.spooler.pdfs(), [])

    def test_a_queue_that_rejects_jobs_fails_the_call(self):
        self.assert_a_broken_queue_fails_the_call(self.spooler.reject_jobs)

    def test_an_offline_printer_fails_the_call(self):
        self.assert_a_broken_queue_fails_the_call(self.spooler.stop_queue)

    def test_without_a_printer_the_call_fails(self):
        self.start(printer=False)
        results, _ = self.print_calls((210, 297, 10))
        self.assert_answers(results, [(False, FAILED)])


class StoppedSpooler(PrintingCase):
    def test_a_stopped_spooler_leaves_the_window_responsive_and_the_call_times_out(self):
        self.start()
        wid = self.s.wait_window()
        self.spooler.pause()
        results, probes = self.print_calls((80, 200, 3), probe=True, timeout=120)
        self.assert_answers(results, [(False, SILENT)])
        self.assertGreaterEqual(results[0]["ms"], 59000)
        self.assertLess(results[0]["ms"], 75000)
        self.assertGreater(len(probes), 30, probes)
        self.assertTrue(all(p["ok"] and p["ms"] < 1000 for p in probes), probes)
        self.wait_shot(wid, lambda img: harness.shows_colour(img, BLUE), "the page, painted")

        # Once the spooler is back, a new call prints; whatever the stuck one
        # does later does not answer for it.
        self.spooler.resume()
        results, _ = self.print_calls((210, 297, 10), timeout=120)
        self.assert_answers(results, [(True, None)])
        pdf = self.spooler.wait_pdfs(1)[-1]
        self.assertIsNotNone(pdf)


class PrintsOfTheAskingPage(PrintingCase):
    print_page = "print-document.html"

    def test_a_print_never_comes_out_with_the_page_shown_after_the_one_that_asked(self):
        self.start()
        # Page A asks twice and goes on to page B while the spooler is stopped.
        self.spooler.pause()
        paused = time.monotonic()
        self.write_plan((80, 200, 3), (80, 200, 3))
        self.s.panel.wait_report("shown b", timeout=60)
        time.sleep(max(0.0, 5 - (time.monotonic() - paused)))
        self.spooler.resume()
        time.sleep(10)  # the two prints have had their turn by now
        # Page A was gone when its turn came: nothing of it, and nothing of B.
        self.assertEqual([harness.pdf_text(p) for p in self.spooler.pdfs()], [])

        # Page B's own print prints page B.
        results, _ = self.print_calls((80, 200, 3), earlier_reports=0)
        self.assert_answers(results, [(True, None)])
        text = harness.pdf_text(self.spooler.wait_pdfs(1)[-1])
        self.assertIn("SAYFA-BBBB", text)
        self.assertNotIn("SAYFA-AAAA", text)
        self.assertTrue(self.prog.alive(), self.prog.stderr())


class ManyPrintsOnAStoppedSpooler(PrintingCase):
    def test_every_call_is_answered_a_minute_after_it_was_made(self):
        self.start()
        self.spooler.pause()
        results, probes = self.print_calls(*[(80, 200, 3)] * 20, probe=True, timeout=200)
        self.assert_answers(results, [(False, SILENT)] * 20)
        # Each wait is its own: none waits for a thread that another wait holds.
        times = sorted(r["ms"] for r in results)
        self.assertGreaterEqual(times[0], 59000, times)
        self.assertLess(times[-1], 100000, times)
        # One probe of such a run can wait about a second, with the print
        # system's steps on the main loop; the window is never held for long.
        self.assertTrue(all(p["ok"] and p["ms"] < 5000 for p in probes), probes)
        self.assertTrue(self.prog.alive(), self.prog.stderr())


if __name__ == "__main__":
    harness.main()
