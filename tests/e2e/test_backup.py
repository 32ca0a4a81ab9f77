"""Backups from the real page: exports saved on disk, the backup folder, settings, crashes."""

import hashlib
import json
import os
import random
import sys
import time

sys.dont_write_bytecode = True
import harness  # noqa: E402

SALES = "Norvel-Satis-Listesi-2024-05-01.xlsx"
PURCHASES = "Norvel-Alis-Listesi-2024-05-01.xlsx"
STOCK = "Norvel-Aksesuar-Stok-20240501.xlsx"
ACCESSORY_SALES = "Norvel-Aksesuar-Satis-1.xlsx"
FOUR = (SALES, PURCHASES, STOCK, ACCESSORY_SALES)
INVALID = "Geçersiz yedek dosyası."


def save(label, *files):
    return {"label": label, "command": "backup_save", "files": list(files)}


def export(name, seed, size):
    return {"name": name, "seed": seed, "size": size}


class BackupCase(harness.E2ETestCase):
    panel_on_start = False

    @property
    def documents(self):
        return os.path.join(self.s.home, "Documents")

    @property
    def folder(self):
        return os.path.join(self.documents, "Norvel Yedek")

    def run_plan(self, steps, timeout=120):
        """Runs the steps from the page; returns {label: step report}."""
        harness.serve_backup_plan(self.s, steps)
        prog = self.launch()
        self.s.panel.wait_report("done", timeout=timeout)
        self.assertTrue(prog.alive(), prog.stderr())
        out = {r["label"]: r for r in self.s.panel.reports("step")}
        self.assertEqual(sorted(out), sorted(s["label"] for s in steps))
        return out

    def assertAnswered(self, result, value):
        if "value_sha256" in result:  # the page sends a digest of a long value
            text = json.dumps(value, ensure_ascii=False, separators=(",", ":"))
            self.assertEqual(result["value_sha256"], hashlib.sha256(text.encode()).hexdigest())
            return
        self.assertEqual((result["ok"], json.loads(result["value"]) if result["ok"] == "1"
                          else result.get("error")), ("1", value))

    def assertRefused(self, result, error):
        self.assertEqual((result["ok"], result.get("error")), ("0", error))

    def listing(self, folder=None):
        folder = folder or self.folder
        return sorted(os.listdir(folder)) if os.path.isdir(folder) else None

    def read(self, name, folder=None):
        with open(os.path.join(folder or self.folder, name), "rb") as f:
            return f.read()


class SavingExports(BackupCase):
    def test_four_exports_arrive_whole_and_a_second_save_removes_the_older_ones(self):
        os.makedirs(self.folder)
        others = ["notlar.txt", "Norvel-Satis-Listesi-1.XLSX", SALES + ".yaziliyor.bak"]
        for name in others:
            with open(os.path.join(self.folder, name), "w") as f:
                f.write("kalsin")
        sizes = (1, 65536 * 3 + 5, 700001, 0)
        first = [export(n, 10 + i, sizes[i]) for i, n in enumerate(FOUR)]
        later = "Norvel-Satis-Listesi-2024-06-01.xlsx"
        results = self.run_plan([
            save("four", *first),
            {"label": "folder", "command": "backup_folder"},
            save("second", [later, "TWFu"], export(STOCK, 99, 1000)),
        ])
        self.assertAnswered(results["four"], self.folder)
        self.assertAnswered(results["folder"], self.folder)
        self.assertAnswered(results["second"], self.folder)
        self.assertEqual(self.listing(), sorted(others + [later, STOCK]))
        self.assertEqual(self.read(later), b"Man")
        self.assertEqual(self.read(STOCK), harness.export_content(99, 1000))

    def test_a_save_removes_what_interrupted_saves_of_export_names_left_and_nothing_else(self):
        os.makedirs(self.folder)
        # As a quit in the middle of a save leaves them, from an earlier session.
        leftovers = [STOCK + ".yaziliyor", ACCESSORY_SALES + ".yaziliyor"]
        others = ["notlar.txt.yaziliyor", "Norvel-Satis-Listesi-1.XLSX.yaziliyor",
                  SALES + ".yaziliyor.bak", "Norvel-Satis-Listesi-2.xlsx"]
        long_ago = time.time() - 600
        for name in leftovers + others:
            with open(os.path.join(self.folder, name), "wb") as f:
                f.write(b"\0" * 65536)
            os.utime(os.path.join(self.folder, name), (long_ago, long_ago))
        os.mkdir(os.path.join(self.folder, PURCHASES + ".yaziliyor"))
        results = self.run_plan([save("one", [SALES, "TWFu"])])
        self.assertAnswered(results["one"], self.folder)
        self.assertEqual(self.listing(), sorted(others[:3] + [SALES, PURCHASES + ".yaziliyor"]))
        self.assertEqual(self.read(SALES), b"Man")

    def test_the_first_save_writes_the_same_bytes_under_a_configured_documents_folder(self):
        documents = os.path.join(self.s.home, "Belgelerim")
        os.makedirs(self.s.config_home, exist_ok=True)
        with open(os.path.join(self.s.config_home, "user-dirs.dirs"), "w") as f:
            f.write('XDG_DOCUMENTS_DIR="$HOME/Belgelerim"\n')
        files = [export(n, 20 + i, 300000 + i) for i, n in enumerate(FOUR)]
        results = self.run_plan([save("four", *files)])
        folder = os.path.join(documents, "Norvel Yedek")
        self.assertAnswered(results["four"], folder)
        self.assertEqual(self.listing(folder), sorted(FOUR))
        for i, name in enumerate(FOUR):
            self.assertEqual(self.read(name, folder), harness.export_content(20 + i, 300000 + i),
                             name)

    def test_bad_requests_reach_the_page_with_their_text_and_leave_the_disk_alone(self):
        former = os.path.join(self.documents, "Kavrano Yedek")
        os.makedirs(former)
        with open(os.path.join(former, "Kavrano-Satis-Listesi-3.xlsx"), "wb") as f:
            f.write(b"eski")
        good = [PURCHASES, "TWFu"]
        results = self.run_plan([
            # Refused before the disk is touched: the former folder stays.
            save("fourth name bad", good, [STOCK, "TWFu"], [SALES, "TWFu"], ["../x.xlsx", "TWFu"]),
            save("none"),
            save("five", *[["Norvel-Satis-Listesi-%d.xlsx" % i, ""] for i in range(5)]),
            {"label": "listed after refusals", "command": "backup_folder"},
            save("padding", [SALES, "TWE"]),
            save("line break", [SALES, "TWFu\nTWFu"]),
            save("url-safe", [SALES, "TW-u"]),
            save("unused bits", [SALES, "TR=="]),
            save("second bad", good, [SALES, "TQ=A"]),
            save("no data", {"name": SALES, "data": None}),
            {"label": "not a list", "command": "backup_save", "args": {"files": {"a": 1}}},
        ])
        self.assertRefused(results["fourth name bad"], INVALID)
        self.assertRefused(results["none"], INVALID)
        self.assertRefused(results["five"], INVALID)
        self.assertRefused(results["padding"], "Invalid padding")
        self.assertRefused(results["line break"], "Invalid symbol 10, offset 4.")
        self.assertRefused(results["url-safe"], "Invalid symbol 45, offset 2.")
        self.assertRefused(results["unused bits"], "Invalid last symbol 82, offset 1.")
        self.assertRefused(results["second bad"], "Invalid symbol 65, offset 3.")
        self.assertRefused(results["no data"], "invalid args `files` for command `backup_save`: "
                                               "invalid type: null, expected a string")
        self.assertRefused(results["not a list"], "invalid args `files` for command `backup_save`: "
                                                  "invalid type: map, expected a sequence")
        # backup_folder moved the former folder into place; the bad saves
        # wrote nothing but the temporary of the good file before a bad one.
        self.assertAnswered(results["listed after refusals"], self.folder)
        self.assertFalse(os.path.exists(former))
        self.assertEqual(self.listing(), ["Kavrano-Satis-Listesi-3.xlsx", PURCHASES + ".yaziliyor"])
        self.assertEqual(self.read("Kavrano-Satis-Listesi-3.xlsx"), b"eski")

    def test_large_saves_complete_and_their_time_is_printed(self):
        mb = 1000 * 1000
        ten = [export(n, 30 + i, 10 * mb) for i, n in enumerate(FOUR)]
        # Past the 64 MiB that the bridge once refused unread.
        thirteen = [export(n, 40 + i, 13 * 1024 * 1024) for i, n in enumerate(FOUR)]
        results = self.run_plan([save("4 x 10 MB", *ten), save("4 x 13 MiB", *thirteen)],
                                timeout=300)
        for label, files in (("4 x 10 MB", ten), ("4 x 13 MiB", thirteen)):
            self.assertAnswered(results[label], self.folder)
            print("backup_save %s: %s ms from the page's call to its answer"
                  % (label, results[label]["ms"]), file=sys.stderr)
        for f in thirteen:
            self.assertEqual(self.read(f["name"]), harness.export_content(f["seed"], f["size"]),
                             f["name"])


class FolderAndSettings(BackupCase):
    def test_open_folder_reaches_the_file_browser_and_settings_round_trip(self):
        opened = harness.install_folder_handler(self.s)
        settings = self.s.app_file("yedek-ayari.json")
        big = "ç" * 2047  # 4094 bytes, and the quotation marks: 4096
        results = self.run_plan([
            {"label": "get before", "command": "backup_get_config"},
            {"label": "folder", "command": "backup_folder"},
            {"label": "open", "command": "backup_open_folder"},
            {"label": "set", "command": "backup_set_config",
             "args": {"config": {"zaman": "23:00", "aktif": True, "gunler": [1, 3, 5],
                                 "hedef": {"b": None, "a": "Norvel Yedek"}}}},
            {"label": "get", "command": "backup_get_config"},
            {"label": "set 4096", "command": "backup_set_config", "args": {"config": big}},
            {"label": "get 4096", "command": "backup_get_config"},
            {"label": "set 4097", "command": "backup_set_config", "args": {"config": big + "a"}},
            {"label": "get after refusal", "command": "backup_get_config"},
            {"label": "no config", "command": "backup_set_config", "args": {}},
        ])
        self.assertAnswered(results["get before"], None)
        self.assertAnswered(results["folder"], self.folder)
        self.assertAnswered(results["open"], None)
        opened.wait_for([self.folder])
        self.assertTrue(os.path.isdir(self.folder))
        self.assertAnswered(results["set"], None)
        self.assertAnswered(results["get"], {"aktif": True, "gunler": [1, 3, 5],
                                             "hedef": {"a": "Norvel Yedek", "b": None},
                                             "zaman": "23:00"})
        self.assertAnswered(results["set 4096"], None)
        self.assertAnswered(results["get 4096"], big)
        self.assertRefused(results["set 4097"], "Yedek ayarı çok büyük.")
        self.assertAnswered(results["get after refusal"], big)
        self.assertRefused(results["no config"], "invalid args `config` for command "
                           "`backup_set_config`: command backup_set_config missing required key config")
        with open(settings, "rb") as f:
            self.assertEqual(f.read(), json.dumps(big, ensure_ascii=False).encode())

    def test_stored_settings_come_back_compact_and_sorted_and_hand_edits_read_as_null(self):
        data = self.s.app_data_dir
        os.makedirs(data, exist_ok=True)
        with open(os.path.join(data, "yedek-ayari.json"), "wb") as f:
            f.write(b'\xef\xbb\xbf{"a": 1}')
        results = self.run_plan([
            {"label": "bom", "command": "backup_get_config"},
            {"label": "set", "command": "backup_set_config",
             "args": {"config": {"z": [1, {"y": 2, "x": 1}], "a": "ş"}}},
        ])
        self.assertAnswered(results["bom"], None)
        self.assertAnswered(results["set"], None)
        with open(os.path.join(data, "yedek-ayari.json"), "rb") as f:
            self.assertEqual(f.read(), '{"a":"ş","z":[1,{"x":1,"y":2}]}'.encode())

    def test_a_file_in_the_folder_place_is_reported_and_nothing_opens(self):
        opened = harness.install_folder_handler(self.s)
        os.makedirs(self.documents)
        with open(self.folder, "w") as f:
            f.write("bir dosya")
        results = self.run_plan([
            {"label": "open", "command": "backup_open_folder"},
            save("save", [SALES, "TWFu"]),
        ])
        self.assertRefused(results["open"], "Not a directory (os error 20)")
        self.assertRefused(results["save"], "Not a directory (os error 20)")
        time.sleep(1)
        self.assertEqual(opened.urls(), [])


class Crashes(BackupCase):
    """kill -9 while the page saves and stores settings, over and over."""

    def test_every_final_file_and_the_settings_are_whole_after_each_kill(self):
        size = 3 * 1024 * 1024 + 7
        versions = {name: [harness.export_content(seed, size) for seed in (50 + i, 60 + i)]
                    for i, name in enumerate(FOUR)}
        configs = [{"surum": n, "dolgu": "x" * (1000 * n)} for n in (1, 2, 3)]
        steps = []
        for v in range(2):
            steps.append(save("save %d" % v, *[export(n, (50, 60)[v] + i, size)
                                                for i, n in enumerate(FOUR)]))
            for c in configs:
                steps.append({"label": "set %d %d" % (v, c["surum"]),
                              "command": "backup_set_config", "args": {"config": c}})
        harness.serve_backup_plan(self.s, steps, loop=True)
        settings = self.s.app_file("yedek-ayari.json")
        rng = random.Random(7)
        seen_saves = interrupted = 0
        for round_ in range(10):
            prog = self.launch()
            before = len(self.s.panel.reports("step"))
            self.s.panel.wait_request("/report", timeout=60, count=1,
                                      match=lambda r: r.query.get("ev") == "plan")
            if round_ % 2 == 0:
                # Inside a save's write or commit phase: once a temporary shows.
                harness.wait_until(lambda: any(n.endswith(".yaziliyor")
                                               for n in self.listing() or []),
                                   60, interval=0.001, what="a save to start writing")
                time.sleep(rng.uniform(0.0, 0.05))
            else:
                harness.wait_until(lambda: len(self.s.panel.reports("step")) > before, 60,
                                   what="a step to finish")
                time.sleep(rng.uniform(0.0, 0.6))
            prog.kill()
            self.assertFalse(prog.alive())
            names = self.listing() or []
            interrupted += any(n.endswith(".yaziliyor") for n in names)
            for name in names:
                if name in versions:
                    self.assertIn(self.read(name), versions[name],
                                  "%s is torn after kill %d" % (name, round_))
            # So that the next round waits for a temporary of its own save.
            for name in names:
                if name.endswith(".yaziliyor"):
                    os.remove(os.path.join(self.folder, name))
            if os.path.exists(settings):
                with open(settings, "rb") as f:
                    self.assertIn(json.loads(f.read()), configs, "settings after kill %d" % round_)
            seen_saves = len([r for r in self.s.panel.reports("step")
                              if r["label"].startswith("save") and r["ok"] == "1"])
        print("kills that left a save's temporary files: %d of 10" % interrupted, file=sys.stderr)
        self.assertGreater(seen_saves, 0)
        self.assertEqual(sorted(n for n in self.listing() if n in versions), sorted(FOUR))


if __name__ == "__main__":
    harness.main()
