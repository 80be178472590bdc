#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""rbs.exe as a Windows user meets it, under Wine: where it loads its filter from (and where
it does not), and what it says when it finds none; paths as Windows writes them.
"""
import hashlib
import json
import os
import shutil
import subprocess
import unittest

from fixtures import ARGS, EXIT, scratch


def run(program, *args, cwd=None, env=None):
    """Runs a Windows program under the emulator; returns (exit code, stdout, stderr text)."""
    p = subprocess.run([*ARGS.emulator, program, *args], capture_output=True,
                       cwd=cwd, env=env, timeout=120)
    return p.returncode, p.stdout, p.stderr.decode("utf-8", "replace")


class Scratch(unittest.TestCase):
    def setUp(self):
        self.dir = scratch("rbs-windows-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def folder(self, name, *files):
        """A folder of the scratch directory holding copies of files."""
        path = os.path.join(self.dir, name)
        os.makedirs(path, exist_ok=True)
        for f in files:
            shutil.copy(f, path)
        return path

    def sample_folder(self, name):
        return self.folder(name, *(ARGS.sample + "%d.RBF" % i for i in (1, 2, 3)))


class FilterSearch(Scratch):
    """The filter is loaded from rbs.exe's own folder or a path the user named, and from
    nowhere else: not from the current folder, the PATH or a folder of the current drive."""

    def test_a_dll_planted_in_the_current_folder_is_not_loaded(self):
        alone = self.folder("alone", ARGS.rbs)  # the exe copied without its DLL
        work = self.sample_folder("work")
        shutil.copy(ARGS.planted, os.path.join(work, "vs_rbs.dll"))
        env = dict(os.environ, WINEPATH=work)
        env.pop("RBS_FILTER", None)
        code, out, err = run(os.path.join(alone, "rbs.exe"), "tables", "SAMPLE", cwd=work,
                             env=env)
        self.assertEqual(code, EXIT["no_filter"], err)
        self.assertFalse(os.path.exists(os.path.join(work, "PLANTED")), "the planted DLL ran")
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertRegex(lines[0], r"^rbs: cannot load the filter vs_rbs\.dll \(tried "
                         r"[A-Z]:\\.*\\alone\\vs_rbs\.dll: no such file\); put vs_rbs\.dll "
                         r"beside the program, or set RBS_FILTER to its path$")

    def test_what_is_not_a_dll_is_named_in_words(self):
        alone = self.folder("alone", ARGS.rbs)
        with open(os.path.join(alone, "vs_rbs.dll"), "w") as f:
            f.write("not a DLL\n")
        work = self.sample_folder("work")
        code, out, err = run(os.path.join(alone, "rbs.exe"), "tables", "SAMPLE", cwd=work)
        self.assertEqual(code, EXIT["no_filter"], err)
        self.assertIn("alone\\vs_rbs.dll: not a DLL this Windows can load", err)
        self.assertNotIn("%1", err)

    def test_the_folder_of_the_exe_and_a_named_path_are_loaded(self):
        home = self.folder("home", ARGS.rbs, ARGS.filter_library)
        work = self.sample_folder("work")
        code, out, err = run(os.path.join(home, "rbs.exe"), "tables", "SAMPLE", cwd=work)
        self.assertEqual((code, out.replace(b"\r", b"")),
                         (0, b"CUSTOMER\nORDERS\nPRODUCT\nARCHIVE\n"), err)
        # A DLL the user names is the one loaded, planted or not: here it is not the filter.
        planted = os.path.join(self.folder("mine"), "vs_rbs.dll")
        shutil.copy(ARGS.planted, planted)
        for how in (["--filter", planted], []):
            env = dict(os.environ, RBS_FILTER=planted) if not how else None
            code, out, err = run(os.path.join(home, "rbs.exe"), "tables", "SAMPLE", *how,
                                 cwd=work, env=env)
            self.assertEqual(code, EXIT["no_filter"], err)
            self.assertIn("vs_rbs.dll: has no VwGetRtns", err)
            self.assertTrue(os.path.exists(os.path.join(work, "PLANTED")))
            os.remove(os.path.join(work, "PLANTED"))


def windows(path):
    """A path of this machine as Wine's programs see it (drive Z: is the root)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


class Paths(Scratch):
    r"""Paths as Windows users write them: with backslashes, and as \\?\ paths, which Windows
    takes as they are (past MAX_PATH) and which separate with backslashes only."""

    def test_long_form_paths_in_and_out(self):
        db = windows(self.sample_folder("ex"))
        out = "\\\\?\\" + windows(os.path.join(self.dir, "o10"))
        code, _, err = run(ARGS.rbs, "export", "\\\\?\\" + db + "\\SAMPLE", "-f", "csv",
                           "-o", out)
        self.assertEqual(code, 0, err)
        self.assertEqual(sorted(os.listdir(os.path.join(self.dir, "o10"))),
                         ["ARCHIVE.csv", "CUSTOMER.csv", "ORDERS.csv", "PRODUCT.csv"])
        # A folder lists its databases, each joined to it with Windows' separator.
        for folder, shown in (("\\\\?\\" + db, "\\\\?\\" + db + "\\SAMPLE2.RBF"),
                              (db + "\\", db + "\\SAMPLE2.RBF"), (db, db + "\\SAMPLE2.RBF")):
            with self.subTest(folder=folder):
                code, out, err = run(ARGS.rbs, "tables", folder)
                self.assertEqual(code, 0, err)
                self.assertEqual(out.decode().splitlines()[0], shown)

    def test_a_run_over_a_tree_names_its_files_with_backslashes_and_their_digests(self):
        tree = self.folder("tree")
        self.sample_folder(os.path.join("tree", "a"))
        out = windows(os.path.join(self.dir, "out"))
        code, _, err = run(ARGS.rbs, "export", "-r", windows(tree), "-f", "csv",
                           "-o", out, "-q")
        self.assertEqual(code, 0, err)
        with open(os.path.join(self.dir, "out", "manifest.json")) as f:
            manifest = json.load(f)
        [db] = manifest["databases"]
        self.assertEqual(db["path"], windows(tree) + "\\a\\SAMPLE2.RBF")
        # Every file's SHA-256 (Windows' CNG), as Linux's libcrypto and Python take it.
        files = [(os.path.join(tree, "a", os.path.basename(i["path"].replace("\\", "/"))), i)
                 for i in db["inputs"]]
        files += [(os.path.join(self.dir, "out", t["output"]["path"]), t["output"])
                  for t in db["tables"]]
        self.assertEqual(len(files), 3 + 4)
        for path, entry in files:
            with open(path, "rb") as f:
                self.assertEqual(entry["sha256"], hashlib.sha256(f.read()).hexdigest(), path)
        # So the same run again finds every output as the manifest has it.
        code, _, err = run(ARGS.rbs, "export", "-r", windows(tree), "-f", "csv",
                           "-o", out, "-q")
        self.assertEqual(code, 0, err)
        self.assertIn("nothing to do: 1 of 1 database (0 done now, 1 up to date)", err)


class DroppedFile(Scratch):
    """A database file dropped on rbs.exe (Explorer starts it with the file as its only
    argument): the database is written beside itself as one file to open, a workbook where
    the build has the xlsx writer, else a web page, and what was written is named. Started
    without a console of its own (as here), rbs does not wait for a key."""

    def test_the_database_is_written_beside_itself(self):
        folder = self.sample_folder("db")
        cut = self.sample_folder("cut")
        with open(os.path.join(cut, "SAMPLE2.RBF"), "r+b") as f:
            f.truncate(2345)
        code, out, _ = run(ARGS.rbs, "--help")
        ext = ".xlsx" if "xlsx (no " not in out.decode() else ".html"
        for db, expect, made, said in (
                (folder, 0, "SAMPLE" + ext, ""),
                (folder, 0, "SAMPLE (2)" + ext, ""),  # never over a file that is there
                (cut, EXIT["damaged"], "SAMPLE" + ext, ", with the damage named above")):
            with self.subTest(db=db, made=made):
                code, out, err = run(ARGS.rbs, windows(db) + "\\SAMPLE2.RBF")
                self.assertEqual(code, expect, err)
                lines = out.decode().replace("\r", "").splitlines()
                if ext == ".html":
                    self.assertEqual(lines[0], "rbs: this rbs has no workbook writer (no "
                                     "zlib): writing each database as a web page "
                                     "(.html) instead")
                self.assertEqual(lines[-1], "rbs: wrote " + windows(db) + "\\" + made + said)
                with open(os.path.join(db, made), "rb") as f:
                    written = f.read()
                self.assertTrue(b"CUSTOMER" in written or written.startswith(b"PK"), made)
        self.assertIn("damage: table CUSTOMER", err)

    def test_several_files_and_one_that_is_not_there(self):
        a, b = self.sample_folder("a"), self.sample_folder("b")
        code, out, err = run(ARGS.rbs, windows(a) + "\\SAMPLE1.RBF",
                             windows(b) + "\\SAMPLE", windows(b) + "\\NONE2.RBF")
        self.assertEqual(code, EXIT["some_failed"], err)
        self.assertEqual(len([l for l in out.decode().splitlines() if "rbs: wrote" in l]), 2)
        self.assertIn("NONE2.RBF: no such file", err)
