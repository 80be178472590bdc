#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""rbs export and rbs tables over a folder tree: discovery, outputs, manifest, re-runs.

The tree is made by rbs-mkdb and holds what a copied file server does: nested folders,
names in mixed case (a structure file whose case differs from its data file's), a data file
without its structure file, a structure file without its data file, a truncated data file,
a symbolic link that loops back up the tree, and databases whose names collide once made
safe (SALES and sales; A<tab>B and A_B). Every output is read back by Python's csv and json
modules and hashlib, never by rbs.
"""
import csv
import glob
import hashlib
import html.parser
import json
import os
import random
import re
import shutil
import signal
import sqlite3
import subprocess
import tempfile
import time
import unittest

from fixtures import ARGS, EXIT, built, mkdb, rbs, scratch

DAMAGED, SOME_FAILED, INTERRUPTED = 11, 12, 130


def files_of(root):
    """{relative path: bytes} of every file below root but the manifest."""
    out = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            rel = os.path.relpath(path, root)
            if not rel.startswith("manifest."):
                with open(path, "rb") as f:
                    out[rel] = f.read()
    return out


def timeless(manifest):
    """The manifest without the times that differ from run to run."""
    m = json.loads(json.dumps(manifest))
    m.pop("started"), m.pop("finished")
    for d in m["databases"]:
        d.pop("started"), d.pop("finished")
    return m


def append(path, data):
    with open(path, "ab") as f:
        f.write(data)


def sha256(data):
    """The digest the manifest holds: none from a build without SHA-256 (-DRBS_SHA256=OFF)."""
    return hashlib.sha256(data).hexdigest() if ARGS.sha256 == "1" else None


def read_manifest(out):
    with open(os.path.join(out, "manifest.json")) as f:
        return json.load(f)


class Tree(unittest.TestCase):
    """The generated tree, once for the tests of a class."""

    @classmethod
    def setUpClass(cls):
        if ARGS.rbs.endswith(".exe"):
            raise unittest.SkipTest("the tree holds what a Windows folder cannot: a tab in a "
                                    "name, two names that differ in case, symbolic links")
        cls.tmp = scratch("rbs-archive-")
        t = cls.tree = os.path.join(cls.tmp, "tree")
        mkdb("sample", f"{t}/Accounts/1994", "SALES")
        mkdb("sample", f"{t}/Accounts/1994", "sales")
        mkdb("bench", f"{t}/Accounts/1995/Deep/Er", "MIXED", rows=300)
        os.rename(f"{t}/Accounts/1995/Deep/Er/MIXED1.RBF", f"{t}/Accounts/1995/Deep/Er/mixed1.rbf")
        mkdb("sample", f"{t}/names", "A\tB")
        mkdb("sample", f"{t}/names", "A_B")
        mkdb("sample", f"{t}/broken", "CUT")
        os.truncate(f"{t}/broken/CUT2.RBF", 3000)
        mkdb("sample", f"{t}/broken", "ORPHAN")
        os.remove(f"{t}/broken/ORPHAN1.RBF")
        mkdb("sample", f"{t}/broken", "LONELY")
        os.remove(f"{t}/broken/LONELY2.RBF")
        os.symlink("../..", f"{t}/Accounts/1995/loop")
        os.symlink("../Accounts/1994/SALES2.RBF", f"{t}/names/LINK2.RBF")
        cls.complete = {"Accounts/1994/SALES2.RBF": "Accounts/1994/SALES",
                        "Accounts/1994/sales2.RBF": "Accounts/1994/sales_2",
                        "Accounts/1995/Deep/Er/MIXED2.RBF": "Accounts/1995/Deep/Er/MIXED",
                        "broken/CUT2.RBF": "broken/CUT",
                        "names/A\tB2.RBF": "names/A_B",
                        "names/A_B2.RBF": "names/A_B_2"}
        cls.incomplete = {"broken/ORPHAN2.RBF": "structure file ORPHAN1.RBF not found beside it",
                          "broken/LONELY1.RBF": "data file LONELY2.RBF not found beside it"}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def scratch(self):
        return tempfile.mkdtemp(dir=self.tmp)

    def rel(self, path):
        return os.path.relpath(path, self.tree)


class Archive(Tree):
    def export(self, out, *more):
        return rbs("export", "-r", self.tree, "-o", out, "-f", "csv", "-q", *more)

    def test_listing_finds_each_database_once(self):
        # --follow: the loop is entered once; LINK2.RBF is SALES2.RBF, listed once.
        for options in [[], ["--follow"], ["-j", "1"]]:
            with self.subTest(options=options):
                code, out, err = rbs("tables", "-r", self.tree, "--json", *options)
                self.assertEqual(code, DAMAGED, err)
                listed = {self.rel(d["path"]): d for d in json.loads(out)}
                self.assertEqual(len(listed), len(json.loads(out)))
                self.assertEqual(set(listed), set(self.complete) | set(self.incomplete), options)
                for path, problem in self.incomplete.items():
                    self.assertEqual((listed[path]["status"], listed[path]["problem"]),
                                     ("incomplete", problem))
                cut = listed["broken/CUT2.RBF"]
                self.assertEqual(cut["status"], "damaged")
                self.assertTrue(any(t["rows"] < t["rows_stored"] and t["damage"]
                                    for t in cut["tables"]))
                mixed = listed["Accounts/1995/Deep/Er/MIXED2.RBF"]
                self.assertEqual((mixed["status"], mixed["tables"][0]["rows"]), ("ok", 300))
        code, out, err = rbs("tables", "-r", self.tree)
        self.assertEqual(code, DAMAGED, err)
        self.assertIn(f"{self.tree}/broken/LONELY1.RBF: incomplete: data file LONELY2.RBF",
                      out.decode())
        # Without -r a folder's own files only; several paths, a database given twice once.
        code, out, _ = rbs("tables", f"{self.tree}/Accounts/1994", f"{self.tree}/names",
                           f"{self.tree}/Accounts/1994/SALES1.RBF", "--json")
        self.assertEqual(code, 0)
        self.assertEqual(sorted(self.rel(d["path"]) for d in json.loads(out)),
                         ["Accounts/1994/SALES2.RBF", "Accounts/1994/sales2.RBF",
                          "names/A\tB2.RBF", "names/A_B2.RBF"])

    def check_run(self, out, code, err):
        self.assertEqual(code, DAMAGED, err)
        for path in ["broken/CUT2.RBF: damaged", "broken/ORPHAN2.RBF: incomplete",
                     "broken/LONELY1.RBF: incomplete"]:
            self.assertIn(f"rbs: {self.tree}/{path}", err)
        manifest = read_manifest(out)
        self.assertIsNotNone(manifest["finished"])
        got = {self.rel(d["path"]): d for d in manifest["databases"]}
        self.assertEqual(set(got), set(self.complete) | set(self.incomplete))
        for path, folder in self.complete.items():
            d = got[path]
            self.assertEqual(d["output"], folder)
            self.assertEqual(d["status"], "damaged" if "CUT" in path else "exported")
            with open(d["inputs"][0]["path"], "rb") as f:
                self.assertEqual(d["inputs"][0]["sha256"], sha256(f.read()))
            for t in d["tables"]:
                with open(os.path.join(out, t["output"]["path"]), "rb") as f:
                    data = f.read()
                self.assertEqual(t["output"]["sha256"], sha256(data))
                rows = list(csv.reader(data.decode().splitlines()))
                self.assertEqual(len(rows) - 1, t["rows_written"], t["output"]["path"])
                # The reader's damage record, described: rows missing, and what else it met
                # (a note past the end in a table read whole).
                if t["rows_written"] != t["rows_stored"]:
                    self.assertIn("table %s: %d of %d stored rows read"
                                  % (t["name"], t["rows_written"], t["rows_stored"]), t["damage"])
                if "CUT" not in path:
                    self.assertEqual(t["damage"], [], path)
        for path, problem in self.incomplete.items():
            self.assertEqual((got[path]["status"], got[path]["problem"]), ("incomplete", problem))
        with open(os.path.join(out, "manifest.csv"), newline="") as f:
            lines = list(csv.DictReader(f))
        self.assertEqual(len(lines), sum(max(1, len(d["tables"])) for d in got.values()))
        return manifest

    def test_jobs_give_identical_outputs_and_manifests(self):
        runs = []
        for jobs in ["1", "4"]:
            out = self.scratch() + "/out"
            code, _, err = self.export(out, "-j", jobs)
            runs.append((timeless(self.check_run(out, code, err)), files_of(out)))
        self.assertEqual(runs[0], runs[1])
        self.assertEqual(sorted({os.path.dirname(p) for p in runs[0][1]}),
                         sorted(self.complete.values()))

    def test_rerun_does_nothing_unless_something_changed(self):
        out = self.scratch() + "/out"
        self.export(out)
        first = read_manifest(out)
        stamps = {p: os.stat(os.path.join(out, p)).st_mtime_ns for p in files_of(out)}
        code, _, err = self.export(out)
        self.assertEqual(code, DAMAGED, err)
        self.assertIn("nothing to do", err)
        self.assertEqual(timeless(read_manifest(out)), timeless(first))
        self.assertEqual({p: os.stat(os.path.join(out, p)).st_mtime_ns for p in files_of(out)},
                         stamps)
        cases = [  # what is changed, the databases done again
            (lambda: append(f"{out}/names/A_B/CUSTOMER.csv", b"x"), 1),
            (lambda: os.remove(f"{out}/Accounts/1994/SALES/ORDERS.csv"), 1),
            (lambda: None, 0),
        ]
        for change, redone in cases:
            change()
            code, _, err = self.export(out)
            self.assertEqual(code, DAMAGED, err)
            self.assertIn(f"({redone} done now,", err)
            self.assertEqual(timeless(read_manifest(out)), timeless(first))
        code, _, err = self.export(out, "--force")
        self.assertIn(f"({len(self.complete) + len(self.incomplete)} done now, 0 up to date)", err)
        # Other options redo every database that is there to be read.
        code, _, err = self.export(out, "--delimiter", ";")
        self.assertIn(f"({len(self.complete)} done now, {len(self.incomplete)} up to date)", err)

    def test_query_over_a_tree(self):
        if ARGS.sqlite != "1":
            print("skipped: rbs query: this build has no SQLite")
            return
        cases = [  # arguments, rows of the result (csv)
            (["-r", self.tree, "SELECT count(*) FROM SALES.CUSTOMER"], ["6"]),
            ([f"{self.tree}/names", "SELECT count(*) FROM A_B.ORDERS"], ["7"]),
            ([f"{self.tree}/Accounts/1995", "-r", "SELECT count(*) FROM BENCH001"], ["300"]),
        ]
        for args, rows in cases:
            with self.subTest(args=args):
                code, out, err = rbs("query", *args)
                self.assertEqual(code, 0, err)
                self.assertEqual(out.decode().splitlines()[1:], rows)
        code, _, err = rbs("query", "-r", self.tree + "/broken", "SELECT 1")
        self.assertIn("broken/LONELY1.RBF: incomplete", err)

    def test_refusals(self):
        occupied = self.scratch()
        open(os.path.join(occupied, "keep.txt"), "w").close()
        cases = [  # arguments, exit code, message
            (["export", "-r", self.tree, "-f", "csv"], 2, "needs -o DIR"),
            (["export", self.tree, "CUSTOMER", "-f", "csv", "-o", self.scratch()], 2,
             "naming tables (CUSTOMER) takes a single database"),
            (["export", "-r", self.tree, "-f", "csv", "-o", occupied], 7, "holds no manifest"),
            (["tables", "-r", self.tree + "/none"], 3, "no such file"),
        ]
        for args, want, message in cases:
            with self.subTest(args=args):
                code, _, err = rbs(*args)
                self.assertEqual(code, want, err)
                self.assertIn(message, err)


class Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.links = []

    def handle_starttag(self, tag, attrs):
        if tag == "a":
            self.links.append(dict(attrs)["href"])


def sqlite_rows(path):
    """Rows per table of a database's SQLite file, by Python's sqlite3."""
    with sqlite3.connect(f"file:{path}?mode=ro", uri=True) as db:
        names = [r[0] for r in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
        return sorted(db.execute(f'SELECT count(*) FROM "{n}"').fetchone()[0] for n in names)


def xlsx_rows(path):
    """Rows per table sheet of a database's workbook, by openpyxl (a header row each; the
    first sheet is the contents)."""
    import openpyxl
    book = openpyxl.load_workbook(path, read_only=True)
    return sorted(sum(1 for _ in sheet.iter_rows()) - 1 for sheet in book.worksheets[1:])


class OneFilePerDatabase(Tree):
    """Formats of one file per export give one file per database; html adds an index page."""

    def test_formats(self):
        cases = [  # format, whether this build and machine have it, rows per table of a file
            ("sqlite", ARGS.sqlite == "1", sqlite_rows),
            ("xlsx", ARGS.xlsx == "1" and has_module("openpyxl"), xlsx_rows),
            ("html", True, None),
        ]
        for name, present, rows_of in cases:
            with self.subTest(format=name):
                if not present:
                    print(f"skipped: --format {name}: not in this build, or no reader here")
                    continue
                out = self.scratch() + "/out"
                code, _, err = rbs("export", "-r", self.tree, "-o", out, "-f", name, "-q")
                self.assertEqual(code, DAMAGED, err)
                manifest = read_manifest(out)
                done = [d for d in manifest["databases"] if d["output"]]
                self.assertEqual(sorted(d["output"] for d in done),
                                 sorted(f + "." + name for f in self.complete.values()))
                for d in done:
                    path = os.path.join(out, d["output"])
                    with open(path, "rb") as f:
                        digest = sha256(f.read())
                    for t in d["tables"]:
                        self.assertEqual((t["output"]["path"], t["output"]["sha256"]),
                                         (d["output"], digest))
                    if rows_of:
                        self.assertEqual(rows_of(path),
                                         sorted(t["rows_written"] for t in d["tables"]), path)
                code, _, err = rbs("export", "-r", self.tree, "-o", out, "-f", name, "-q")
                self.assertIn("nothing to do", err)
                if name == "html":
                    links = Links()
                    with open(os.path.join(out, "index.html"), encoding="utf-8") as f:
                        links.feed(f.read())
                    self.assertEqual(sorted(links.links),
                                     sorted(d["output"].replace("\t", "%09") for d in done))


class LibrariesLoadedWhenUsed(unittest.TestCase):
    """libcrypto is loaded only by the commands that use it, as the dynamic linker reports
    it (LD_DEBUG=libs), so every other command starts without it;
    one that cannot be opened (removed after the build: here a file of no bytes mounted over
    it) fails its command with the library named, before anything is written."""

    @classmethod
    def setUpClass(cls):
        if ARGS.emulator or ARGS.rbs.endswith(".exe"):
            raise unittest.SkipTest("LD_DEBUG is the native dynamic linker's")
        cls.tmp = scratch("rbs-libraries-")
        mkdb("sample", os.path.join(cls.tmp, "tree"), "SAMPLE")
        cls.db = os.path.join(cls.tmp, "tree", "SAMPLE")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, True)

    def cases(self, out):
        """(what runs, its command line, the libraries it must load, those it must not)."""
        crypto = "libcrypto"
        cases = [
            ("tables", ["tables", self.db], [], [crypto]),
            ("csv", ["export", self.db, "-f", "csv", "-o", out + "-csv"], [], [crypto]),
        ]
        if ARGS.sha256 == "1":
            cases.append(("manifest", ["export", "-r", os.path.dirname(self.db), "-o", out,
                                       "-f", "csv", "-q"], [crypto], []))
        return cases

    @staticmethod
    def loaded(err):
        """{library name: its file} of the libraries the dynamic linker initialised."""
        files = re.findall(r"calling init: (\S+)", err)
        return {os.path.basename(f).split(".so")[0]: f for f in files}

    def test_loaded_by_the_commands_that_use_them(self):
        env = dict(os.environ, LD_DEBUG="libs")
        for what, args, loads, skips in self.cases(os.path.join(self.tmp, "loaded")):
            with self.subTest(what):
                code, _, err = rbs(*args, env=env)
                self.assertEqual(code, 0, err)
                loaded = self.loaded(err)
                self.assertIn("libc", loaded, "LD_DEBUG gave no report")
                for name in loads:
                    self.assertIn(name, loaded)
                for name in skips:
                    self.assertNotIn(name, loaded)

    def test_a_library_missing_fails_before_writing(self):
        env = dict(os.environ, LD_DEBUG="libs")
        for what, args, loads, _ in self.cases(os.path.join(self.tmp, "missing")):
            if not loads:
                continue
            with self.subTest(what):
                code, _, err = rbs(*args, env=env)
                self.assertEqual(code, 0, err)
                library = os.path.realpath(self.loaded(err)[loads[0]])
                out = args[args.index("-o") + 1]
                shutil.rmtree(out, True) if os.path.isdir(out) else os.remove(out)
                hide = ["unshare", "--mount", "sh", "-c", 'mount --bind /dev/null "$0" && exec "$@"',
                        library]
                p = subprocess.run(hide + built(ARGS.rbs, *args), capture_output=True)
                if p.returncode != 0 and not p.stderr.startswith(b"rbs: "):
                    self.skipTest("no mount namespace here to hide the library in: " +
                                  p.stderr.decode())
                self.assertEqual(p.returncode, EXIT["usage"], p.stderr)
                self.assertIn(f"cannot load {os.path.basename(library)}", p.stderr.decode())
                self.assertFalse(os.path.exists(out), "an output was written")


def has_module(name):
    try:
        __import__(name)
        return True
    except ImportError:
        return False


class Spellings(unittest.TestCase):
    """The same root spelled another way is the same archive: a re-run does nothing."""

    def test_the_same_root_spelled_another_way(self):
        tmp = scratch("rbs-archive-")
        self.addCleanup(shutil.rmtree, tmp, True)
        tree, out = os.path.join(tmp, "tree"), os.path.join(tmp, "out")
        mkdb("sample", f"{tree}/a", "ONE")
        code, _, err = rbs("export", "-r", tree, "-o", out, "-f", "csv", "-q")
        self.assertEqual(code, 0, err)
        spellings = [tree + "/"]
        if ARGS.rbs.endswith(".exe"):  # a Windows file system takes any case
            spellings += [os.path.join(tmp, "TREE"), os.path.join(tmp, "Tree") + "\\"]
        for spelling in spellings:
            with self.subTest(spelling=spelling):
                code, _, err = rbs("export", "-r", spelling, "-o", out, "-f", "csv", "-q")
                self.assertEqual(code, 0, err)
                self.assertIn("nothing to do", err)


class Interrupted(unittest.TestCase):
    """A run stopped by SIGINT in the middle keeps the databases it finished, leaves nothing of
    the one it was writing, and a second run ends where an uninterrupted one does."""

    def test_interrupt_then_resume(self):
        if any("wine" in word for word in ARGS.emulator):
            self.skipTest("SIGINT to Wine does not reach the Windows program as a Ctrl-C")
        tmp = scratch("rbs-archive-")
        self.addCleanup(shutil.rmtree, tmp, True)
        tree = os.path.join(tmp, "tree")
        mkdb("sample", f"{tree}/a", "FIRST")
        for i in range(4):
            mkdb("bench", f"{tree}/b{i}", "BIG", rows=60000)
        whole = os.path.join(tmp, "whole")
        code, _, err = rbs("export", "-r", tree, "-o", whole, "-f", "csv", "-j", "1", "-q")
        self.assertEqual(code, 0, err)

        out = os.path.join(tmp, "out")
        p = subprocess.Popen(built(ARGS.rbs, "export", "-r", tree, "-o", out, "-f",
                                   "csv", "-j", "1", "-q"),
                             stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and p.poll() is None:
            try:
                if read_manifest(out)["databases"]:
                    break
            except (OSError, ValueError):
                pass
            time.sleep(0.002)
        p.send_signal(signal.SIGINT)
        _, err = p.communicate(timeout=120)
        self.assertEqual(p.returncode, INTERRUPTED, err)
        self.assertIn("interrupted", err.decode())
        manifest = read_manifest(out)
        self.assertIsNone(manifest["finished"])
        done = {d["output"] for d in manifest["databases"]}
        self.assertTrue(0 < len(done) < 5, done)
        partial = files_of(out)
        self.assertFalse([p for p in partial if ".tmp-" in p], "temporaries left")
        wanted = files_of(whole)
        for path, data in partial.items():
            self.assertIn(os.path.dirname(path), done)
            self.assertEqual(data, wanted[path])

        code, _, err = rbs("export", "-r", tree, "-o", out, "-f", "csv", "-j", "4", "-q")
        self.assertEqual(code, 0, err)
        self.assertIn(f"({5 - len(done)} done now, {len(done)} up to date)", err)
        self.assertEqual(files_of(out), wanted)
        self.assertEqual(timeless(read_manifest(out))["databases"],
                         timeless(read_manifest(whole))["databases"])


class Faults(unittest.TestCase):
    """What the manifest promises under faults: a run killed at any moment is finished by one
    re-run; a second run into the same folder is refused; every option that shapes an output
    is recorded; paths that are not UTF-8 are recorded exactly; modes follow the umask."""

    @classmethod
    def setUpClass(cls):
        if ARGS.rbs.endswith(".exe"):
            raise unittest.SkipTest("signals, umask and byte names are POSIX matters")
        cls.tmp = scratch("rbs-faults-")
        cls.tree = os.path.join(cls.tmp, "tree")
        mkdb("sample", f"{cls.tree}/a", "FIRST")
        for i in range(6):
            mkdb("bench", f"{cls.tree}/b{i}", "BIG", rows=50000)
        cls.whole = os.path.join(cls.tmp, "whole")
        code, _, err = cls.export(cls.whole, "-j", "1")
        assert code == 0, err

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    @classmethod
    def export(cls, out, *more, tree=None):
        return rbs("export", "-r", tree or cls.tree, "-o", out, "-f", "csv", "-q", *more)

    def command(self, out, *more):
        return built(ARGS.rbs, "export", "-r", self.tree, "-o", out, "-f", "csv", "-q",
                     *more)

    def test_killed_at_any_moment_one_rerun_converges(self):
        start = time.monotonic()
        self.export(tempfile.mkdtemp(dir=self.tmp) + "/timed", "-j", "2")
        span = time.monotonic() - start
        trials, cut = 5, 0
        for trial in range(trials):
            with self.subTest(trial=trial):
                out = tempfile.mkdtemp(dir=self.tmp) + "/out"
                p = subprocess.Popen(self.command(out, "-j", "2"), stderr=subprocess.DEVNULL)
                time.sleep(span * (trial + random.random()) / trials)
                p.kill()
                p.wait()
                try:
                    cut += read_manifest(out)["finished"] is None
                except (OSError, ValueError):
                    cut += 1
                code, _, err = self.export(out, "-j", "2")
                self.assertIn(code, (0, DAMAGED), err)
                self.assertEqual(files_of(out), files_of(self.whole))
                self.assertEqual(timeless(read_manifest(out))["databases"],
                                 timeless(read_manifest(self.whole))["databases"])
        self.assertGreater(cut, 0, "no trial was killed before its run ended")

    def test_a_second_run_into_the_folder_is_refused(self):
        out = tempfile.mkdtemp(dir=self.tmp) + "/out"
        first = subprocess.Popen(self.command(out, "-j", "1"), stderr=subprocess.PIPE)
        while first.poll() is None and not os.path.exists(os.path.join(out, "manifest.json")):
            time.sleep(0.001)
        code, _, err = self.export(out, "-j", "1")
        _, first_err = first.communicate(timeout=120)
        if code == 0:
            self.skipTest("the first run ended before the second began")
        self.assertEqual(code, 13, err)
        self.assertIn("another rbs run is writing into this folder", err)
        self.assertEqual(first.returncode, 0, first_err)
        self.assertEqual(files_of(out), files_of(self.whole))
        for d in read_manifest(out)["databases"]:
            for t in d["tables"]:
                with open(os.path.join(out, t["output"]["path"]), "rb") as f:
                    self.assertEqual(t["output"]["sha256"], sha256(f.read()))

    def test_modes_follow_the_umask_at_every_job_count(self):
        for jobs in ["1", "4"]:
            out = tempfile.mkdtemp(dir=self.tmp) + "/out"
            subprocess.run(self.command(out, "-j", jobs), check=True,
                           preexec_fn=lambda: os.umask(0o027))
            for folder, dirs, names in os.walk(out):
                for d in dirs:
                    self.assertEqual(os.stat(os.path.join(folder, d)).st_mode & 0o777, 0o750)
                for n in names:
                    self.assertEqual(os.stat(os.path.join(folder, n)).st_mode & 0o777, 0o640, n)

    def test_every_option_that_shapes_an_output_is_recorded(self):
        out = tempfile.mkdtemp(dir=self.tmp) + "/out"
        code, _, err = self.export(out, "--limit", "2")
        self.assertEqual(code, 0, err)
        code, _, err = self.export(out)
        self.assertEqual(code, 0, err)
        self.assertNotIn("nothing to do", err)
        self.assertEqual(files_of(out), files_of(self.whole))
        # Every option of the command but those that choose where, which, how fast, how loud.
        _, help_text, _ = rbs("export", "--help")
        options = set(re.findall(r"--([a-z][a-z-]+)", help_text.decode()))
        recorded = set(read_manifest(out)["options"])
        self.assertEqual(options - recorded, {"output", "force", "prune", "quiet", "verbose",
                                              "jobs", "recursive", "follow", "filter", "help"})

    def test_paths_that_are_not_utf8(self):
        tree = os.path.join(self.tmp, "dos")
        for i, byte in enumerate([b"\x81", b"\x9a"]):
            mkdb("sample", f"{tree}/{i}", "MULLER")
            for digit in "12":
                os.rename(os.fsencode(f"{tree}/{i}/MULLER{digit}.RBF"),
                          os.fsencode(tree) + b"/M" + byte + b"LLER" + digit.encode() + b".RBF")
        out = os.path.join(self.tmp, "dos-out")
        for run in range(2):
            code, _, err = self.export(out, tree=tree)
            self.assertEqual(code, 0, err)
        self.assertIn("nothing to do", err)
        with open(os.path.join(out, "manifest.json"), encoding="utf-8") as f:
            manifest = json.load(f)
        paths = [bytes.fromhex(d["path_hex"]) for d in manifest["databases"]]
        self.assertEqual(sorted(paths), sorted(os.fsencode(tree) + b"/M" + b + b"LLER2.RBF"
                                               for b in [b"\x81", b"\x9a"]))
        outputs = [bytes.fromhex(t["output"]["path_hex"]) for d in manifest["databases"]
                   for t in d["tables"]]
        self.assertEqual(len(set(outputs)), len(outputs))
        for path in paths + [os.fsencode(out) + b"/" + o for o in outputs]:
            self.assertTrue(os.path.exists(path), path)
        with open(os.path.join(out, "manifest.csv"), encoding="utf-8", newline="") as f:
            lines = list(csv.DictReader(f))
        self.assertEqual({bytes.fromhex(line["database_hex"]) for line in lines}, set(paths))
        code, listing, err = rbs("tables", "-r", tree, "--json")
        self.assertEqual(code, 0, err)
        self.assertEqual(sorted(bytes.fromhex(d["path_hex"])
                                for d in json.loads(listing.decode("utf-8"))), sorted(paths))

    def test_every_path_the_system_opens_is_read(self):
        tree = os.path.join(self.tmp, "paths")
        deep = os.path.join(tree, *[f"folder{i}" for i in range(50)])
        mkdb("sample", deep, "DEEP")
        mkdb("sample", tree, "N" * 235)
        mkdb("sample", tree, "back\\slash1")
        mkdb("sample", tree, "back\\slash2")
        code, out, err = rbs("tables", "-r", tree, "--json")
        self.assertEqual(code, 0, err)
        self.assertEqual([d["status"] for d in json.loads(out)], ["ok"] * 4)
        code, _, err = self.export(os.path.join(self.tmp, "paths-out"), tree=tree)
        self.assertEqual(code, 0, err)
        if ARGS.sqlite == "1":
            code, out, err = rbs("query", "-r", tree, "SELECT count(*) FROM DEEP.CUSTOMER")
            self.assertEqual((code, out.decode().split()), (0, ["count(*)", "6"]), err)

    def test_nothing_goes_missing_quietly(self):
        tree = os.path.join(self.tmp, "quiet")
        mkdb("sample", f"{tree}/ok", "GOOD")
        mkdb("sample", f"{tree}/locked", "HIDDEN")
        os.mkfifo(f"{tree}/ok/PIPE2.RBF")
        shutil.copy(f"{tree}/ok/GOOD1.RBF", f"{tree}/ok/PIPE1.RBF")
        for digit in "12":
            open(f"{tree}/ok/EMPTY{digit}.RBF", "w").close()
        # A folder this user cannot read: as root, the run is made as nobody.
        os.chmod(f"{tree}/locked", 0)
        self.addCleanup(os.chmod, f"{tree}/locked", 0o755)
        as_user = None
        if os.geteuid() == 0:
            for path in [self.tmp, tree, f"{tree}/ok"] + glob.glob(f"{tree}/ok/*"):
                os.chmod(path, os.stat(path).st_mode | 0o755)
            as_user = lambda: (os.setgid(65534), os.setuid(65534))  # noqa: E731
        p = subprocess.run(built(ARGS.rbs, "tables", "-r", tree, "--json"),
                           capture_output=True, preexec_fn=as_user)
        self.assertEqual(p.returncode, SOME_FAILED, p.stderr)
        got = {self.rel_to(tree, d["path"]): (d["status"], d["problem"])
               for d in json.loads(p.stdout)}
        self.assertEqual(got, {
            "ok/GOOD2.RBF": ("ok", None),
            "locked": ("failed", f"{tree}/locked: folder cannot be read: Permission denied"),
            "ok/PIPE2.RBF": ("failed", f"{tree}/ok/PIPE2.RBF: not a regular file"),
            "ok/EMPTY2.RBF": ("failed", f"{tree}/ok/EMPTY2.RBF: no table to read in its "
                                        "structure file EMPTY1.RBF")})
        if ARGS.sqlite == "1":  # rbs query attaches the databases it can
            code, out, err = rbs("query", "-r", tree, "SELECT count(*) FROM GOOD.CUSTOMER")
            self.assertEqual((code, out.decode().split()), (0, ["count(*)", "6"]), err)
            self.assertIn("EMPTY2.RBF: failed: no table to read", err)
        os.chmod(f"{tree}/locked", 0o755)
        # The same root spelled another way is the same database.
        out = os.path.join(self.tmp, "quiet-out")
        self.assertEqual(self.export(out, tree=tree)[0], SOME_FAILED)
        code, _, err = self.export(out, tree=tree + "/")
        self.assertEqual(code, SOME_FAILED, err)
        self.assertIn("(1 done now, 3 up to date)", err)  # the one that failed is tried again

    @staticmethod
    def rel_to(root, path):
        return os.path.relpath(path, root)

    def test_a_full_file_system(self):
        """Into a tmpfs of 256 KiB, mounted in a mount namespace of the test's own: the
        databases that do not fit fail, and the manifest names only outputs that are whole."""
        probe = subprocess.run(["unshare", "-m", "sh", "-c", "mount -t tmpfs -o size=4k tmpfs "
                                + self.tmp], capture_output=True)
        if probe.returncode != 0:
            self.skipTest("cannot mount a small tmpfs here (needs root and unshare): "
                          + probe.stderr.decode().strip())
        mnt = tempfile.mkdtemp(dir=self.tmp)
        script = ('mount -t tmpfs -o size=256k tmpfs "$1" && shift && "$@"; echo "exit $?" >&2;'
                  ' tar -C "$MNT" -cf - .')
        p = subprocess.run(["unshare", "-m", "sh", "-c", script, "sh", mnt,
                            *self.command(os.path.join(mnt, "out"), "-j", "2")],
                           capture_output=True, env=dict(os.environ, MNT=mnt))
        code = int(re.search(rb"exit (\d+)", p.stderr).group(1))
        self.assertIn(code, (SOME_FAILED, 8), p.stderr)
        self.assertIn(b"No space left on device", p.stderr)
        kept = tempfile.mkdtemp(dir=self.tmp)
        subprocess.run(["tar", "-C", kept, "-xf", "-"], input=p.stdout, check=True)
        out = os.path.join(kept, "out")
        self.assertFalse([f for f in files_of(out) if ".tmp-" in f], "temporaries left")
        if os.path.exists(os.path.join(out, "manifest.json")):
            for d in read_manifest(out)["databases"]:
                for t in d["tables"]:
                    with open(os.path.join(out, t["output"]["path"]), "rb") as f:
                        self.assertEqual(t["output"]["sha256"], sha256(f.read()))

    def test_stale_outputs_are_reported_and_pruned(self):
        tree = os.path.join(self.tmp, "moving")
        mkdb("sample", f"{tree}/x", "KEEP")
        mkdb("sample", f"{tree}/y", "GONE")
        out = os.path.join(self.tmp, "moving-out")
        self.assertEqual(self.export(out, tree=tree)[0], 0)
        shutil.rmtree(f"{tree}/y")
        code, _, err = self.export(out, tree=tree)
        self.assertEqual(code, 0, err)
        self.assertIn(f"{out}/y/GONE/CUSTOMER.csv: stale", err)
        code, _, err = self.export(out, "--prune", tree=tree)
        self.assertIn(f"{out}/y/GONE/CUSTOMER.csv: removed", err)
        self.assertEqual(sorted(os.listdir(out)), ["manifest.csv", "manifest.json", "x"])
