#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The rbs command, run as a user runs it, on writer-made databases.

Every export is read back by a reader that shares no code with rbs (Python's csv and json
modules, the sqlite3 command) and compared with the values the database was written with
(expected.json of rbs_testdb). Then every failure: its one line on stderr, its exit code,
and no output left behind.
"""
import csv
import datetime
import decimal
import io
import json
import os
import pty
import pty
import re
import resource
import select
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import unittest

from fixtures import ARGS, EXIT, built, make_awk, mkdb, rbs, scratch

# The test database's MY TABLE holds a money value that is not a packed decimal and dates
# outside the years 1 to 9999: every export of it is complete, with damage.
DAMAGED = EXIT["damaged"]


def file_stem(table):
    """The file name an export gives a table of these databases: the characters some system
    cannot hold in a file name become '_' (the command's rule on every system)."""
    return re.sub(r'[<>:"/\\|?*\x00-\x1f\x7f]', "_", table)


def unhex(h):
    return bytes.fromhex(h).decode("cp437")


def expected_value(v, dates="iso"):
    """What a value written as v reads back as, in Python terms (None for null)."""
    if v is None or "badmoney" in v:
        return None
    if "int" in v:
        return v["int"]
    if "real" in v:
        f = struct.unpack("<f", bytes.fromhex(v["real"]))[0]
        return None if f != f else f
    if "double" in v:
        return struct.unpack("<d", bytes.fromhex(v["double"]))[0]
    if "jdn" in v:
        ordinal = v["jdn"] - 1721425  # Julian day 1721426 is 0001-01-01
        if dates == "raw":
            return v["jdn"]
        if not 1 <= ordinal <= datetime.date.max.toordinal():
            return None  # no date column takes it; reported as damage
        return datetime.date.fromordinal(ordinal).isoformat()
    if "secs" in v:
        s = v["secs"]
        return "%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60)
    if "cents" in v:
        digits = str(abs(v["cents"]))
        if len(digits) > 14:  # a packed decimal keeps 14 digits; the rest read as zeros
            digits = digits[:14] + "0" * (len(digits) - 14)
        return decimal.Decimal(("-" if v["cents"] < 0 else "") + digits).scaleb(-2)
    if "text" in v:
        return unhex(v["text"]).rstrip(" ")
    if "note" in v:
        text = unhex(v["note"]).rstrip(" ")
        return text if text else None  # an empty note is the filter's null note
    raise ValueError(v)


def same(kind, got, want):
    """Compares a value read back (already typed) with the expected one."""
    if want is None or got is None:
        return got is None and want is None
    if kind in ("real", "double") and want == 0 and not isinstance(got, str):
        return float(got) == 0  # JSON and SQLite readers take -0 for 0; only text keeps it
    if kind == "real":  # shortest form of a single: it reads back to the same single
        return struct.pack("<f", float(got)) == struct.pack("<f", want)
    if kind == "double":
        return struct.pack("<d", float(got)) == struct.pack("<d", want)
    if kind == "money":
        return decimal.Decimal(str(got)) == want
    return got == want


class Fixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = scratch("rbs-cli-")
        cls.awk = os.path.join(cls.tmp, "awk")
        cls.db = make_awk(cls.awk)
        with open(os.path.join(cls.awk, "expected.json")) as f:
            cls.expected = json.load(f)["tables"]
        cls.sample = os.path.join(cls.tmp, "sample")
        mkdb("sample", cls.sample)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def scratch(self):
        d = tempfile.mkdtemp(dir=self.tmp)
        return d

    def table_names(self):
        return [unhex(t["name"]) for t in self.expected]

    def check_rows(self, table, rows, how):
        """rows: lists of typed values in column order, as read back."""
        kinds = [c[1] for c in table["columns"]]
        name = unhex(table["name"])
        self.assertEqual(len(rows), len(table["rows"]), f"{how}: rows of {name}")
        for r, (got_row, want_row) in enumerate(zip(rows, table["rows"])):
            self.assertEqual(len(got_row), len(kinds))
            for c, (got, want) in enumerate(zip(got_row, want_row)):
                w = expected_value(want)
                self.assertTrue(same(kinds[c], got, w),
                                f"{how}: {name} row {r + 1} column {c + 1}: {got!r} != {w!r}")


class Formats(Fixture):
    def typed(self, kind, text, null=""):
        """A CSV field back to a value of its column's kind."""
        if text == null:
            return None
        if kind == "integer":
            return int(text)
        if kind in ("real", "double"):
            return None if text == "nan" else float(text)
        if kind == "money":
            return decimal.Decimal(text)
        if kind == "date" and text.isdigit():
            return int(text)
        return text

    def test_csv_per_table_files(self):
        out = self.scratch()
        code, _, err = rbs("export", self.db, "-f", "csv", "-o", out, "--null", "NULL")
        self.assertEqual(code, DAMAGED, err)
        self.assertEqual(sorted(os.listdir(out)),
                         sorted(file_stem(n) + ".csv" for n in self.table_names()))
        for t in self.expected:
            kinds = [c[1] for c in t["columns"]]
            with open(os.path.join(out, file_stem(unhex(t["name"])) + ".csv"), newline="",
                      encoding="utf-8") as f:
                raw = f.read()
            self.assertTrue(raw == "" or raw.endswith("\r\n"))
            lines = list(csv.reader(io.StringIO(raw, newline="")))
            self.assertEqual(lines[0], [unhex(c[0]) for c in t["columns"]])
            rows = [[self.typed(k, v, "NULL") for k, v in zip(kinds, line)] for line in lines[1:]]
            self.check_rows(t, rows, "csv")

    def test_csv_to_stdout_with_a_delimiter_and_no_header(self):
        t = json.loads(json.dumps(self.expected[0]))  # a copy: its rows change below
        code, out, err = rbs("export", self.db, "my table", "-f", "csv", "--delimiter", ";",
                             "--no-header")
        self.assertEqual(code, DAMAGED, err)
        kinds = [c[1] for c in t["columns"]]
        # With the empty --null, a null is an empty field and an empty text the quoted "".
        self.assertIn(b'\r\n3;Caf\xc3\xa9 \xc3\x9f \xc2\xbd \xe2\x95\x94\xe2\x95\x90\xe2\x95\x97;"";', out)
        self.assertIn(b"\r\n5;;;;;;;;\r\n", out)
        lines = list(csv.reader(io.StringIO(out.decode(), newline=""), delimiter=";"))
        rows = [[self.typed(k, v) for k, v in zip(kinds, line)] for line in lines]
        for table_row in t["rows"]:  # which Python's csv reads back alike
            table_row[2] = table_row[2] if expected_value(table_row[2]) else None
        self.check_rows(t, rows, "csv ;")

    def json_rows(self, t, objects):
        names = [unhex(c[0]) for c in t["columns"]]
        for o in objects:
            self.assertEqual(list(o), names)
        return [[o[n] for n in names] for o in objects]

    def test_json_document_on_stdout(self):
        code, out, err = rbs("export", self.db, "-f", "json")
        self.assertEqual(code, DAMAGED, err)
        doc = json.loads(out, parse_float=decimal.Decimal)
        self.assertEqual(list(doc), self.table_names())
        for t in self.expected:
            self.check_rows(t, self.json_rows(t, doc[unhex(t["name"])]), "json")
        # Each value that cannot be shown as it is, reported with table, row and column: the
        # damage once per kind and table, with the stored number where there is one.
        damage = [line for line in err.splitlines() if line.startswith("rbs: damage: ")]
        self.assertEqual(len(damage), 2, err)
        self.assertRegex(damage[1], r"table MY TABLE: row 6, column PAID at byte \d+: money "
                         r"value is not a packed decimal; exported as null$")
        self.assertRegex(damage[0], r"table MY TABLE: row 6, column BORN at byte \d+: date outside "
                         r"the years 1 to 9999 \(day number 1\); exported as null \(and 1 more")
        self.assertIn("table MY TABLE, row 3, column SCORE: real number is not finite", err)
        self.assertTrue(err.endswith(self.db + ": damage in 1 table; all that is in the files "
                                     "was read\n"), err)

    def test_json_and_jsonl_files(self):
        for fmt in ("json", "jsonl"):
            out = self.scratch()
            code, _, err = rbs("export", self.db, "-f", fmt, "-o", out, "-q")
            self.assertEqual(code, DAMAGED, err)
            for t in self.expected:
                with open(os.path.join(out, file_stem(unhex(t["name"])) + "." + fmt),
                          encoding="utf-8") as f:
                    if fmt == "json":
                        objects = json.load(f, parse_float=decimal.Decimal)
                    else:
                        objects = [json.loads(line, parse_float=decimal.Decimal) for line in f]
                self.check_rows(t, self.json_rows(t, objects), fmt)

    def sqlite_rows(self, path, t):
        query = "SELECT * FROM \"%s\"" % unhex(t["name"]).replace('"', '""')
        p = subprocess.run(["sqlite3", "-json", path, query], capture_output=True, check=True)
        objects = json.loads(p.stdout or b"[]", parse_float=decimal.Decimal)
        types = subprocess.run(["sqlite3", path, "SELECT " + ", ".join(
            "typeof(\"%s\")" % unhex(c[0]).replace('"', '""') for c in t["columns"]) + " " +
            query[len("SELECT *"):]], capture_output=True, check=True).stdout.decode()
        return self.json_rows(t, objects), types

    def check_sqlite(self, path, how):
        for t in self.expected:
            rows, types = self.sqlite_rows(path, t)
            self.check_rows(t, rows, how)
            kinds = [c[1] for c in t["columns"]]
            for line in types.splitlines():
                for kind, typ in zip(kinds, line.split("|")):
                    allowed = {"integer": {"integer"}, "real": {"real"}, "double": {"real"},
                               "money": {"text"}, "date": {"text", "integer"},
                               "time": {"text"}, "text": {"text"}}[kind]
                    self.assertIn(typ, allowed | {"null"}, f"{how}: {kind} stored as {typ}")

    def test_sqlite_database(self):
        if ARGS.sqlite != "1":
            self.skipTest("built without SQLite")
        out = os.path.join(self.scratch(), "awk.db")
        code, _, err = rbs("export", self.db, "-f", "sqlite", "-o", out)
        self.assertEqual(code, DAMAGED, err)
        self.check_sqlite(out, "sqlite")

    def test_sql_loads_into_sqlite(self):
        code, out, err = rbs("export", self.db, "-f", "sql", "--batch", "2")
        self.assertEqual(code, DAMAGED, err)
        path = os.path.join(self.scratch(), "from-sql.db")
        subprocess.run(["sqlite3", path], input=out, check=True)
        self.check_sqlite(path, "sql")

    def test_sql_dialects_quote_for_their_server(self):
        code, out, _ = rbs("export", self.db, "my table", "-f", "sql", "--dialect", "postgres")
        text = out.decode()
        self.assertEqual(code, DAMAGED)
        self.assertIn('CREATE TABLE "MY TABLE"', text)
        self.assertIn("'''); DROP TABLE x; --'", text)
        self.assertIn("E'a\\\\b'", text)
        self.assertIn('"PAID" NUMERIC(16,2)', text)
        code, out, _ = rbs("export", self.db, "o'q\"t", "-f", "sql", "--dialect", "mysql")
        self.assertEqual(code, 0)
        self.assertIn("INSERT INTO `O'Q\"T` (`select`, `a b`, `x\"y`) VALUES", out.decode())

    def test_currency_digits(self):
        """A money value is stored in the currency's smallest unit: 100 and -250 with 0, 2
        and 4 currency digits."""
        for digits, values in (("0", ["100", "-250"]), ("2", ["1.00", "-2.50"]),
                               ("4", ["0.0100", "-0.0250"])):
            code, out, err = rbs("export", self.db, "O'Q\"T", "-f", "csv", "--currency-digits",
                                 digits)
            self.assertEqual(code, 0, err)
            rows = list(csv.reader(io.StringIO(out.decode(), newline="")))[1:]
            self.assertEqual([row[2] for row in rows], values, digits)

    def test_csv_and_value_options(self):
        """Each option against what the client reading its output sees."""
        args = ["export", self.db, "MY TABLE", "-f", "csv", "--columns", "id,AT,name"]
        for extra, check in (
                (["--line-end", "lf"], lambda raw: b"\r" not in raw.replace(b"\r\n", b"")
                 and raw.count(b"\n") >= 8 and b"\r\n" not in raw.split(b"\n")[0] + b"\n"),
                (["--bom"], lambda raw: raw.startswith(b"\xef\xbb\xbfID,AT,NAME\r\n")),
                (["--time-format", "%H.%M"], lambda raw: self.rows(raw)[:3] ==
                 [["1", "00.00", "Comma, \"quote\" and 'single'"],
                  ["-2147483647", "24.00", "'); DROP TABLE x; --"],
                  ["3", "11.59", "Café ß ½ ╔═╗"]]),
                (["--offset", "4", "--limit", "2"], lambda raw: [r[0] for r in self.rows(raw)] ==
                 ["5", "6"])):
            with self.subTest(extra=extra):
                code, raw, err = rbs(*args, *extra)
                self.assertIn(code, (0, DAMAGED), err)
                self.assertTrue(check(raw), raw[:300])

    def rows(self, raw):
        """The records of a CSV export (after its header), as Python's csv reads them."""
        return list(csv.reader(io.StringIO(raw.decode("utf-8-sig"), newline="")))[1:]

    def test_output_targets(self):
        """-o names a file, a directory, or standard output, as the README says."""
        d = self.scratch()
        os.mkdir(os.path.join(d, "there"))
        # (-o, tables, format, what is then at that path: a file with the stdout stream, or
        # a directory of these files)
        for target, tables, fmt, made in (
                ("orders.csv", ["EMPTY"], "csv", "file"),
                ("all.json", [], "json", "file"),
                ("dump.sql", [], "sql", "file"),
                ("one.jsonl", ["O'Q\"T"], "jsonl", "file"),
                ("-", ["EMPTY"], "csv", "stdout"),
                ("there", ["EMPTY"], "csv", ["EMPTY.csv"]),
                ("new", ["EMPTY", "O'Q\"T"], "json", ["EMPTY.json", "O'Q_T.json"])):
            with self.subTest(target=target):
                path = os.path.join(d, target) if target != "-" else "-"
                _, stream, _ = rbs("export", self.db, *tables, "-f", fmt, "-q")
                code, out, err = rbs("export", self.db, *tables, "-f", fmt, "-o", path)
                self.assertIn(code, (0, DAMAGED), err)
                if made == "stdout":
                    self.assertEqual(out, stream)
                elif made == "file":
                    with open(path, "rb") as f:
                        self.assertEqual(f.read(), stream)
                else:
                    self.assertEqual(sorted(os.listdir(path)), made)

    def test_sqlite_append_takes_many_databases_into_one(self):
        if ARGS.sqlite != "1":
            self.skipTest("built without SQLite")
        path = os.path.join(self.scratch(), "all.db")
        loads = os.path.join(os.path.dirname(self.db), "LOADS")
        self.assertEqual(rbs("export", self.db, "-f", "sqlite", "-o", path)[0], DAMAGED)
        code, _, err = rbs("export", loads, "-f", "sqlite", "-o", path, "--append")
        self.assertEqual(code, DAMAGED, err)  # its far dates
        tables = lambda: subprocess.run(["sqlite3", path, "SELECT name FROM sqlite_master "
                                         "ORDER BY 1"], capture_output=True, check=True).stdout
        both = tables()
        self.assertEqual(both.decode().split("\n")[:-1], sorted(
            self.table_names() + ["BOX", "DATES", "ENC", "MEMO", "NAMES", "NULLS", "REALS"]))
        # A table there already stops the export, and the file stays as it was.
        code, _, err = rbs("export", loads, "-f", "sqlite", "-o", path, "--append")
        self.assertEqual(code, EXIT["write"], err)
        self.assertIn('table "MEMO" already exists', err)
        self.assertEqual(tables(), both)

    def test_progress_only_over_files(self):
        """The bar never paints over records on the terminal or in a pager: with stderr a
        terminal it is drawn for -o only."""
        bench = os.path.join(self.scratch(), "bench")
        mkdb("bench", bench, rows=100000)
        for to_files in (False, True):
            args = ["export", bench + "/BENCH", "BENCH001", "-f", "jsonl"]
            if to_files:
                args += ["-o", os.path.join(self.scratch(), "out")]
            leader, follower = pty.openpty()
            p = subprocess.Popen(built(ARGS.rbs, *args), stdout=subprocess.DEVNULL,
                                 stderr=follower)
            os.close(follower)
            drawn = b""
            while True:
                try:
                    chunk = os.read(leader, 4096)
                except OSError:  # the terminal's other end has closed
                    break
                if not chunk:
                    break
                drawn += chunk
            os.close(leader)
            self.assertEqual(p.wait(timeout=120), 0, drawn)
            self.assertEqual(b"\r" in drawn, to_files, drawn[:200])

    def test_value_options(self):
        code, out, _ = rbs("export", self.db, "my table", "-f", "jsonl", "--dates", "raw",
                           "--currency-digits", "0")
        self.assertEqual(code, DAMAGED)
        first = json.loads(out.splitlines()[0])
        self.assertEqual((first["BORN"], first["PAID"]), (2451545, 123456))
        code, out, err = rbs("export", self.db, "my table", "-f", "jsonl", "--date-format",
                             "%d.%m.%Y %a")
        self.assertEqual(code, DAMAGED, err)
        self.assertEqual(json.loads(out.splitlines()[0])["BORN"], "01.01.2000 Sat")
        code, out, _ = rbs("schema", self.db, "my table", "--dates", "raw", "--dialect", "mysql")
        self.assertIn("`BORN` INTEGER", out.decode())


class Sample(Fixture):
    def test_sample_into_sqlite_has_every_table_and_row(self):
        if ARGS.sqlite != "1":
            self.skipTest("built without SQLite")
        code, out, _ = rbs("tables", "--json", self.sample + "/SAMPLE")
        self.assertEqual(code, 0)
        tables = json.loads(out)
        self.assertEqual([t["name"] for t in tables], ["CUSTOMER", "ORDERS", "PRODUCT", "ARCHIVE"])
        path = os.path.join(self.scratch(), "sample.db")
        self.assertEqual(rbs("export", self.sample + "/SAMPLE2.RBF", "-f", "sqlite", "-o", path)[0], 0)
        for t in tables:
            count = subprocess.run(["sqlite3", path, 'SELECT count(*) FROM "%s"' % t["name"]],
                                   capture_output=True, check=True).stdout
            self.assertEqual(int(count), t["rows"])
        row = subprocess.run(["sqlite3", path, "SELECT NAME, CITY, SINCE, BALANCE FROM CUSTOMER "
                              "WHERE CUSTID = 1001"], capture_output=True, check=True).stdout
        self.assertEqual(row.decode(), "Hans Müller|München|1987-03-14|12345.67\n")
        self.assert_sqlite_as_json(path, self.sample + "/SAMPLE", tables)

    def test_many_rows_into_sqlite_as_json(self):
        """Rows go into SQLite many to a statement: whole batches, then the rest, in order."""
        if ARGS.sqlite != "1":
            self.skipTest("built without SQLite")
        bench = os.path.join(self.scratch(), "bench")
        mkdb("bench", bench, rows=150)
        path = os.path.join(self.scratch(), "bench.db")
        self.assertEqual(rbs("export", bench + "/BENCH", "-f", "sqlite", "-o", path)[0], 0)
        tables = json.loads(rbs("tables", "--json", bench + "/BENCH")[1])
        self.assertEqual([t["rows"] for t in tables], [150])
        self.assert_sqlite_as_json(path, bench + "/BENCH", tables)

    def assert_sqlite_as_json(self, path, db, tables):
        """Every value of the sqlite export at path, as the JSON export of db has it."""
        doc = json.loads(rbs("export", db, "-f", "json")[1], parse_float=decimal.Decimal)
        for t in tables:
            got = json.loads(subprocess.run(["sqlite3", "-json", path, 'SELECT * FROM "%s"' %
                                             t["name"]], capture_output=True, check=True).stdout
                             or b"[]", parse_float=decimal.Decimal)
            kinds = {c["name"]: c["type"] for c in t["columns"]}
            want = doc[t["name"]]
            for row in got + want:  # money exactly, reals as the numbers they are
                for name, kind in kinds.items():
                    if row[name] is not None and kind == "money":
                        row[name] = decimal.Decimal(row[name])
                    elif row[name] is not None and kind in ("real", "double"):
                        row[name] = float(row[name])
            self.assertEqual(got, want, t["name"])

    def test_tables_show_schema_and_trace(self):
        code, out, _ = rbs("tables", self.sample + "/SAMPLE1.RBF")
        self.assertEqual((code, out), (0, b"CUSTOMER\nORDERS\nPRODUCT\nARCHIVE\n"))
        code, out, _ = rbs("show", self.sample + "/SAMPLE", "orders", "--offset", "1",
                           "--limit", "2", "--null", "-0-")
        lines = out.decode().splitlines()
        self.assertEqual(code, 0)
        self.assertEqual(lines[0].split(), ["ORDERID", "CUSTID", "ORDDATE", "ORDTIME", "TOTAL",
                                            "WEIGHT", "ST"])
        self.assertEqual(len(lines), 4)
        self.assertEqual(lines[2].split()[0], "50002")
        self.assertEqual(lines[3].split(), ["50004", "1004", "2001-02-05", "23:59:59", "-123.45",
                                            "-0-", "CR"])
        self.assertEqual([len(w) for w in lines[1].split()], [10, 10, 10, 8, 15, 15, 8])
        starts = [m.start() for m in re.finditer("-+", lines[1])]
        self.assertEqual(lines[0].index("ORDTIME") + 7, starts[3] + 8)  # numbers and times right
        self.assertEqual(lines[0].rindex(" ST") + 1, starts[6])  # text is aligned left
        code, out, _ = rbs("schema", self.sample + "/SAMPLE", "PRODUCT")
        self.assertEqual(out.decode().splitlines()[0], 'CREATE TABLE "PRODUCT" (')
        code, out, _ = rbs("trace", self.sample + "/SAMPLE")
        lines = out.decode().splitlines()
        self.assertEqual(lines[:2], ["section-type 2", 'section-name "CUSTOMER"'])
        self.assertEqual(lines[-1], "break 2 0 -> 1")

    def test_patterns_and_code_pages_give_the_same_bytes_everywhere(self):
        """Dates and times through C99's conversions and text through each code page, in each
        output: these bytes on every system (the Linux build and the Windows build alike)."""
        db = self.sample + "/SAMPLE"
        dates = ["--date-format", "%F|%D|%e|%C|%G-W%V-%u|%h|%-d|%s|%%",
                 "--time-format", "%T|%R|%r|%k|%P|%s", "--columns", "ORDDATE,ORDTIME"]
        first = b"2001-02-03|02/03/01| 3|20|2001-W05-6|Feb|3|981158400|%"
        morning = b"09:15:00|09:15|09:15:00 AM| 9|am|33300"
        fffd = "\ufffd".encode()
        for args, want in (
                (["export", db, "ORDERS", "-f", "csv", "--limit", "2", *dates],
                 b"ORDDATE,ORDTIME\r\n" + first + b"," + morning + b"\r\n" + first +
                 b",14:02:59|14:02|02:02:59 PM|14|pm|50579\r\n"),
                (["export", db, "ORDERS", "-f", "jsonl", "--limit", "1", *dates],
                 b'{"ORDDATE":"' + first + b'","ORDTIME":"' + morning + b'"}\n'),
                (["show", db, "ORDERS", "--limit", "1", *dates],
                 b" ORDDATE  ORDTIME\n-------- --------\n" + first + b" " + morning + b"\n"),
                (["export", db, "ORDERS", "-f", "csv", "--limit", "1", "--columns", "ORDDATE",
                  "--date-format", "%d.%m.%Y %a %j %U %W"],
                 b"ORDDATE\r\n03.02.2001 Sat 034 04 05\r\n"),
                *((["export", db, "CUSTOMER", "-f", "csv", "--no-header", "--columns", "NAME",
                    "--limit", "2", "--encoding", page], want) for page, want in (
                        ("ASCII", b"Hans M" + fffd + b"ller\r\nCaf" + fffd + b" de Flore\r\n"),
                        ("20127", b"Hans M" + fffd + b"ller\r\nCaf" + fffd + b" de Flore\r\n"),
                        ("UTF-8", b"Hans M" + fffd + b"ller\r\nCaf" + fffd + b" de Flore\r\n"),
                        ("1252", b"Hans M" + fffd + b"ller\r\nCaf\xe2\x80\x9a de Flore\r\n"),
                        ("MACINTOSH", b"Hans M\xc3\x85ller\r\nCaf\xc3\x87 de Flore\r\n"),
                        ("CP858", "Hans Müller\r\nCafé de Flore\r\n".encode())))):
            with self.subTest(args=args[3:]):
                page = args[-1] if "--encoding" in args else "CP437"
                under_qemu = any("qemu" in word for word in ARGS.emulator)
                if under_qemu and page in ("1252", "MACINTOSH", "CP858"):
                    self.skipTest("the s390x sysroot's C library has no iconv modules")
                code, out, err = rbs(*args)
                self.assertEqual((code, out), (0, want), err)
        code, out, err = rbs("export", db, "ORDERS", "-f", "sql", "--limit", "1", *dates)
        self.assertEqual(code, 0, err)
        self.assertIn(b"\n('" + first + b"', '" + morning + b"');\n", out)

    def test_a_database_without_a_command_is_written_beside_itself(self):
        """rbs DB, as Explorer starts rbs.exe with a file dropped on it: one workbook (or web
        page) beside the database, named on standard output (tests/windows has the rest)."""
        d = self.scratch()
        for i in (1, 2, 3):
            shutil.copy(os.path.join(self.sample, "SAMPLE%d.RBF" % i), d)
        code, out, err = rbs(os.path.join(d, "SAMPLE2.RBF"))
        self.assertEqual(code, 0, err)
        made = out.decode().replace("\r", "").splitlines()[-1]
        self.assertIn(made, ["rbs: wrote " + os.path.join(d, "SAMPLE" + ext)
                             for ext in (".xlsx", ".html")])
        self.assertTrue(os.path.isfile(made[len("rbs: wrote "):]))

    def test_sibling_files_in_another_case(self):
        d = self.scratch()
        for src, dst in (("SAMPLE1.RBF", "sample1.rbf"), ("SAMPLE2.RBF", "Sample2.RBF"),
                         ("SAMPLE3.RBF", "SAMPLE3.rbf")):
            shutil.copy(os.path.join(self.sample, src), os.path.join(d, dst))
        for arg in ("Sample2.RBF", "sample", "SAMPLE", "sample1.rbf", "SAMPLE1.RBF", "SAMPLE3.rbf"):
            code, out, err = rbs("tables", os.path.join(d, arg))
            self.assertEqual((code, out.split()[0]), (0, b"CUSTOMER"), f"{arg}: {err}")

    def test_closed_pipe_ends_quietly(self):
        bench = os.path.join(self.scratch(), "bench")
        mkdb("bench", bench, rows=30000)
        p = subprocess.Popen(built(ARGS.rbs, "export", bench + "/BENCH", "BENCH001", "-f", "csv"),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        p.stdout.readline()
        p.stdout.close()
        err = p.stderr.read()
        p.stderr.close()
        self.assertEqual((p.wait(timeout=60), err), (0, b""))

    def test_progress_bar_only_on_a_terminal(self):
        bench = os.path.join(self.scratch(), "bench")
        mkdb("bench", bench, rows=20000)
        for quiet in ([], ["--quiet"]):
            out = self.scratch()
            master, slave = pty.openpty()
            code = subprocess.run(built(ARGS.rbs, "export", bench + "/BENCH", "-f", "csv", "-o", out,
                                        *quiet), stderr=slave, timeout=120).returncode
            os.close(slave)
            drawn = b""
            while select.select([master], [], [], 0.2)[0]:
                try:
                    chunk = os.read(master, 65536)
                except OSError:
                    break
                if not chunk:
                    break
                drawn += chunk
            os.close(master)
            self.assertEqual(code, 0)
            if quiet:
                self.assertEqual(drawn, b"")
            else:
                self.assertIn(b"%", drawn)
                # Wine's console draws what a Windows program writes to it with escape
                # sequences of its own: only the bar's own bytes can be checked elsewhere.
                if not any("wine" in word for word in ARGS.emulator):
                    self.assertTrue(drawn.endswith(b"\r\x1b[K"), drawn[-40:])
        # Not a terminal: nothing at all (the other tests see an empty stderr).
        self.assertEqual(rbs("export", bench + "/BENCH", "-f", "csv", "-o", self.scratch())[2], "")

    def test_version_and_help(self):
        code, out, _ = rbs("--version")
        self.assertEqual(code, 0)
        self.assertTrue(out.startswith(b"rbs "))
        for sub in ("tables", "schema", "show", "export", "trace"):
            code, out, _ = rbs(sub, "--help")
            self.assertEqual(code, 0)
            self.assertIn(b"Exit codes:", out)
        # The help lists what this build has: query and the sqlite format only with SQLite.
        code, out, _ = rbs("--help")
        listed = re.findall(r"^  ([a-z]+) ", out.decode(), re.M)
        serve = ["serve"] if rbs("serve", "--help")[0] == 0 else []  # where cpp-httplib is
        self.assertEqual(listed, ["tables", "schema", "show", "export"] +
                         (["query"] if ARGS.sqlite == "1" else []) + ["trace"] + serve)
        formats = re.search(r"write tables as ([a-z, ]+)", out.decode()).group(1).split(", ")
        self.assertEqual("sqlite" in formats, ARGS.sqlite == "1", out)


class Damage(Fixture):
    """A data file cut short: all that is in it is exported, nothing else, and the damage is
    named with exit 11 (--strict: nothing written)."""

    def test_a_cut_data_file_exports_only_whole_records(self):
        bench = os.path.join(self.scratch(), "bench")
        mkdb("bench", bench, rows=3000)
        code, whole, err = rbs("export", bench + "/BENCH", "-f", "csv")
        self.assertEqual(code, 0, err)
        whole = whole.decode().split("\r\n")
        size = os.path.getsize(bench + "/BENCH2.RBF")
        # (where the file ends: inside a record far in, inside the last one, inside an early one)
        for cut in (size // 2, size - 1, 2048):
            with self.subTest(cut=cut):
                db = os.path.join(self.scratch(), "cut")
                os.mkdir(db)
                shutil.copy(bench + "/BENCH1.RBF", db)
                with open(bench + "/BENCH2.RBF", "rb") as f, open(db + "/BENCH2.RBF", "wb") as g:
                    g.write(f.read(cut))
                out = os.path.join(self.scratch(), "out")
                code, _, err = rbs("export", db + "/BENCH", "-f", "csv", "-o", out, "-v")
                self.assertEqual(code, DAMAGED, err)
                self.assertIn("rbs: damage: table BENCH001: the data file ends inside row ", err)
                with open(out + "/BENCH001.csv", newline="", encoding="utf-8") as f:
                    rows = f.read().split("\r\n")[:-1]
                self.assertLess(len(rows), len(whole) - 1)
                self.assertEqual(rows, whole[:len(rows)])  # each row as the whole file has it
                self.assertIn("rbs: damage: table BENCH001: %d of 3000 stored rows read"
                              % (len(rows) - 1), err)
                self.assertIn("rbs: table BENCH001: 3000 rows stored, %d read" % (len(rows) - 1),
                              err)
                self.assertTrue(err.endswith("/BENCH: damage in 1 table; all that is in the "
                                             "files was read\n"), err)
                code, listed, _ = rbs("tables", "-v", db + "/BENCH")
                self.assertEqual((code, listed.decode()),
                                 (DAMAGED, "BENCH001\t3000 rows stored\t%d read\n" % (len(rows) - 1)))
                strict = os.path.join(self.scratch(), "strict")
                code, _, err = rbs("export", db + "/BENCH", "-f", "csv", "-o", strict, "--strict")
                self.assertEqual(code, DAMAGED, err)
                self.assertIn("damage in 1 table; nothing written (--strict)", err)
                self.assertFalse(os.path.exists(strict))


class Failures(Fixture):
    def fails(self, expect, message, *args, env=None):
        code, out, err = rbs(*args, env=env)
        self.assertEqual(code, EXIT[expect], err)
        lines = err.splitlines()
        self.assertEqual(len(lines), 1, err)
        self.assertTrue(lines[0].startswith("rbs: "), err)
        self.assertIn(message, lines[0])
        return out

    def test_bad_databases(self):
        d = self.scratch()
        shutil.copy(self.db + "2.RBF", os.path.join(d, "LONE2.RBF"))
        shutil.copy(self.db + "1.RBF", os.path.join(d, "HALF1.RBF"))
        with open(os.path.join(d, "NOTES.TXT"), "w") as f:
            f.write("hello, not a database\n" * 100)
        os.mkdir(os.path.join(d, "H2.RBF"))
        self.fails("no_file", d + "/NONE: no such file", "tables", d + "/NONE")
        self.fails("no_file", "HALF1.RBF: data file HALF2.RBF not found beside it", "tables",
                   d + "/HALF1.RBF")
        self.fails("not_db", d + "/NOTES.TXT: not the data file of an R:BASE database",
                   "tables", d + "/NOTES.TXT")
        self.fails("usage", "--type: file type 1212 is not one the filter reads (1210 or 1211)",
                   "show", self.db + "3.RBF", "--type", "1212")
        self.fails("no_file", d + "/HALF: the data file HALF2.RBF is missing (only the structure "
                   "file HALF1.RBF is there)", "tables", d + "/HALF")
        self.fails("no_structure", d + "/LONE2.RBF: structure file LONE1.RBF not found beside it",
                   "export", d + "/LONE2.RBF", "-f", "json")
        # A folder is a run over the databases in it: each incomplete one is named.
        code, out, err = rbs("tables", d)
        self.assertEqual(code, 11, err)
        self.assertEqual(out.decode().splitlines(),
                         [d + "/HALF1.RBF: incomplete: data file HALF2.RBF not found beside it",
                          d + "/LONE2.RBF: incomplete: structure file LONE1.RBF not found beside it"])
        self.fails("unreadable", d + "/H2.RBF: not a regular file", "tables",
                   os.path.join(d, "H2.RBF"))
        if os.geteuid() != 0:  # root reads whatever the mode says
            locked = os.path.join(d, "LOCK2.RBF")
            shutil.copy(self.db + "2.RBF", locked)
            os.chmod(locked, 0)
            self.fails("unreadable", "Permission denied", "tables", locked)

    def test_usage_and_tables(self):
        self.fails("usage", "--format", "export", self.db, "-f", "xml")
        self.fails("usage", "to standard output takes one table: name one of MY TABLE EMPTY "
                   "O'Q\"T MARKS, or give -o DIR", "export", self.db, "-f", "csv")
        self.fails("usage", "into one file takes one table: name one of MY TABLE EMPTY O'Q\"T",
                   "export", self.db, "-f", "jsonl", "-o", os.path.join(self.scratch(), "a.jsonl"))
        # rbs serve is there in the builds that have cpp-httplib.
        serve = ", serve" if rbs("serve", "--help")[0] == 0 else ""
        for expect, message, *args in (
                ("usage", "no such command: exprot (commands: tables, schema, show, export, " +
                 ("query, " if ARGS.sqlite == "1" else "") + "trace%s; see rbs --help)" % serve,
                 "exprot", self.db),
                ("usage", "--delimeter (see rbs export --help)", "export", self.db, "-f", "csv",
                 "--delimeter", ";"),
                ("usage", "--limit: takes a whole number, 0 or more, not -1", "show", self.db,
                 "--limit", "-1"),
                ("usage", "--offset: takes a whole number, 0 or more, not -3", "export", self.db,
                 "-f", "json", "--offset", "-3"),
                ("usage", "--batch: takes a whole number, 1 or more, not 0", "export", self.db,
                 "-f", "sql", "--batch", "0"),
                ("usage", "--type: file type 9999 is not one the filter reads", "tables",
                 self.db, "--type", "9999"),
                # An unknown option is named before what the line lacks or has too many of.
                ("usage", "unknown option --fromat (see rbs export --help)", "export", self.db,
                 "--fromat", "csv"),
                ("usage", "unknown option --fromat (see rbs export --help)", "export", self.db,
                 "--fromat=csv", "-o", self.scratch()),
                ("usage", "unknown option --hepl (see rbs --help)", "--hepl"),
                ("usage", "unknown option --limt (see rbs show --help)", "show", self.db,
                 "MY TABLE", "--limt", "3")):
            with self.subTest(args=args):
                self.fails(expect, message, *args)
        # A folder without a database is an error of its own for every run over many, and
        # leaves no output behind.
        empty = self.scratch()
        out = os.path.join(self.scratch(), "out")
        runs = [("tables", empty), ("tables", "-r", empty),
                ("export", "-r", empty, "-f", "csv", "-o", out)]
        if ARGS.sqlite == "1":
            runs.append(("query", "-r", empty, "SELECT 1"))
        for args in runs:
            with self.subTest(args=args):
                self.fails("no_file", empty + ": no database in it", *args)
                self.assertFalse(os.path.exists(out))
        # A run over one database (damaged; incomplete) counts it in the singular.
        one, half = self.scratch(), self.scratch()
        for n in (1, 2, 3):
            shutil.copy(f"{self.db}{n}.RBF", one)
        shutil.copy(self.db + "2.RBF", half)
        for message, *args in (("rbs: 1 database: 0 damaged, 1 incomplete,", "tables", "-r", half),
                               ("rbs: 1 of 1 database (1 done now, 0 up to date): ",
                                "export", "-r", one, "-f", "csv", "-o", out)):
            with self.subTest(args=args):
                code, _, err = rbs(*args)
                self.assertEqual(code, DAMAGED, err)
                self.assertTrue(err.splitlines()[-1].startswith(message), err)
        if ARGS.sqlite == "1":  # --force cannot help, and is not offered
            self.fails("write", ": is a directory; this output is one file: name a file",
                       "export", self.db, "-f", "sqlite", "-o", self.scratch())
        self.fails("usage", "needs -o FILE", "export", self.db, "-f", "sqlite")
        self.fails("usage", "--null cannot hold", "export", self.db, "O'Q\"T", "-f", "csv",
                   "--null", "a,b")
        # An option of other formats is refused, not passed over.
        for fmt, *option in (("json", "--delimiter", ";"), ("csv", "--dialect", "mysql"),
                             ("jsonl", "--no-header"), ("sql", "--null", "-"),
                             ("csv", "--batch", "2"), ("csv", "--drop")):
            self.fails("usage", f"{option[0]} does not apply to --format {fmt}",
                       "export", self.db, "-f", fmt, "-o", self.scratch(), *option)
        self.fails("usage", "unknown encoding", "tables", self.db, "--encoding", "NO-SUCH")
        # A pattern rbs cannot honour is refused before anything is written.
        for option, pattern, message in (
                ("--date-format", "%d.%m.%Y %z",
                 "--date-format: %z: a stored date has no time zone"),
                ("--date-format", "100%", "--date-format: the pattern ends in a lone %"),
                ("--date-format", "%H", "--date-format: %H is not a conversion of a date"),
                ("--time-format", "%Q", "--time-format: %Q is not a conversion of a time")):
            self.fails("usage", message, "export", self.db, "-f", "csv", "-o", self.scratch(),
                       option, pattern)
        self.fails("no_table", self.db + ": no such table: NOPE", "export", self.db, "NOPE",
                   "-f", "json")
        env = dict(os.environ, RBS_FILTER="/nonexistent/libvs_rbs.so")
        self.fails("no_filter", "cannot load the filter", "tables", self.db, env=env)

    def test_outputs_exist_and_nothing_partial_is_left(self):
        out = self.scratch()
        with open(os.path.join(out, "O'Q_T.csv"), "w") as f:
            f.write("keep me")
        self.fails("exists", "O'Q_T.csv: output exists (use --force)",
                   "export", self.db, "-f", "csv", "-o", out)
        # The tables before it were written to temporaries only, and those are gone.
        self.assertEqual(os.listdir(out), ["O'Q_T.csv"])
        with open(os.path.join(out, "O'Q_T.csv")) as f:
            self.assertEqual(f.read(), "keep me")
        code, _, err = rbs("export", self.db, "-f", "csv", "-o", out, "--force")
        self.assertEqual(code, DAMAGED, err)
        self.assertEqual(len(os.listdir(out)), len(self.expected))

        if ARGS.sqlite == "1":
            target = os.path.join(self.scratch(), "db.sqlite")
            open(target, "w").close()
            self.fails("exists", "output exists", "export", self.db, "-f", "sqlite", "-o", target)
            self.assertEqual(os.path.getsize(target), 0)

    def test_interrupted_export_leaves_nothing(self):
        bench = os.path.join(self.scratch(), "bench")
        mkdb("bench", bench, rows=400000)
        out = self.scratch()
        made = os.path.join(out, "new", "dir")  # the export makes it, and removes it again
        p = subprocess.Popen(built(ARGS.rbs, "export", bench + "/BENCH", "-f", "jsonl", "-o", made),
                             stderr=subprocess.PIPE)
        # Wait until the export is under way, then stop it.
        while not (os.path.isdir(made) and os.listdir(made)) and p.poll() is None:
            pass
        p.send_signal(signal.SIGINT)
        err = p.stderr.read().decode()
        p.stderr.close()
        code = p.wait(timeout=60)
        if code == 0:
            self.skipTest("the export finished before the signal came")
        self.assertEqual((code, err), (130, "rbs: interrupted\n"))
        self.assertEqual(os.listdir(out), [])

    def test_sqlite_export_stopped_mid_insert_leaves_nothing(self):
        """The sqlite export inserts on a thread of its own while it reads: stopped there, by
        a signal or by an insert that cannot be written (a file size limit), it ends with its
        one line and exit code and leaves no file behind."""
        if ARGS.sqlite != "1":
            self.skipTest("built without SQLite")
        bench = os.path.join(self.scratch(), "bench")
        subprocess.run(built(ARGS.mkdb, "bench", bench, "--rows", "200000"), check=True)
        limit = 1 << 20

        def small_files():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a write past the limit fails
            resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        def written(folder):
            try:
                return sum(os.path.getsize(os.path.join(folder, f)) for f in os.listdir(folder))
            except FileNotFoundError:
                return 0

        for how, code_wanted, last_line in (
                ("signal", 130, "rbs: interrupted"),
                ("size limit", 8, ": disk I/O error")):
            with self.subTest(how):
                out = self.scratch()
                p = subprocess.Popen(
                    built(ARGS.rbs, "export", bench + "/BENCH", "-f", "sqlite", "-o",
                          os.path.join(out, "bench.sqlite")),
                    stderr=subprocess.PIPE, preexec_fn=small_files if how != "signal" else None)
                if how == "signal":
                    # Under way: rows written, far from the end.
                    while written(out) < limit and p.poll() is None:
                        pass
                    p.send_signal(signal.SIGINT)
                err = p.stderr.read().decode()
                p.stderr.close()
                code = p.wait(timeout=60)
                if code == 0 and how == "signal":
                    self.skipTest("the export finished before the signal came")
                self.assertEqual(code, code_wanted, err)
                self.assertEqual(len(err.splitlines()), 1, err)
                self.assertTrue(err.rstrip("\n").endswith(last_line), err)
                self.assertEqual(os.listdir(out), [])


class Targets(Fixture):
    """An output that is not a regular file: a FIFO, a device and a standard stream are
    written in place (never replaced by a file), a symbolic link is followed to the file it
    leads to, for every format and for rbs query. Only targets the test makes itself are
    written: a broken rbs must not replace a system path such as /dev/null."""

    # The commands, each writing one output to -o TARGET.
    COMMANDS = [  # name (and extension), command
        ("csv", ["export", "AWK", "O'Q\"T", "-f", "csv"]),
        ("jsonl", ["export", "AWK", "EMPTY", "-f", "jsonl"]),
        ("json", ["export", "AWK", "-f", "json"]),
        ("sql", ["export", "AWK", "-f", "sql"]),
        ("html", ["export", "AWK", "-f", "html"]),
        ("sqlite", ["export", "AWK", "-f", "sqlite"]),
        ("xlsx", ["export", "AWK", "-f", "xlsx"]),
        ("csv", ["query", "AWK", "SELECT count(*) FROM EMPTY", "-f", "csv"]),
    ]

    def run_to(self, args, target, *more):
        args = [self.db if a == "AWK" else a for a in args]
        # The time the html page and the workbook say they were written, fixed: every output
        # of one command is then the same bytes, whichever second it was written in.
        return rbs(*args, "-o", target, *more, env=dict(os.environ, SOURCE_DATE_EPOCH="0"))

    def same_output(self, name, got, plain):
        """Binary formats carry the time they were written: they are compared as read back."""
        with open(plain, "rb") as f:
            want = f.read()
        if name == "sqlite":
            path = os.path.join(self.scratch(), "got.sqlite")
            with open(path, "wb") as f:
                f.write(got)
            tables = [subprocess.run(["sqlite3", p, ".tables"], capture_output=True,
                                     check=True).stdout.split() for p in (path, plain)]
            self.assertEqual(tables[0], tables[1], name)
        elif name == "xlsx":
            import zipfile
            self.assertIsNone(zipfile.ZipFile(io.BytesIO(got)).testzip(), name)
            self.assertEqual(len(got) > 0, len(want) > 0)
        else:
            self.assertEqual(got, want, name)

    def test_each_kind_of_target(self):
        windows = ARGS.rbs.endswith(".exe")
        for name, args in self.COMMANDS:
            if (name == "sqlite" or args[0] == "query") and ARGS.sqlite != "1":
                continue
            with self.subTest(args=args):
                plain = os.path.join(self.scratch(), "plain." + name)
                code, _, err = self.run_to(args, plain)
                if code == EXIT["usage"] and ("built without" in err or "cannot load" in err):
                    print(f"skipped: {name}: {err.strip()}")
                    continue
                self.assertIn(code, (0, DAMAGED), err)
                want = plain

                # A symbolic link: followed, the file it leads to replaced, the link kept.
                if not windows:
                    d = self.scratch()
                    real, link = os.path.join(d, "real." + name), os.path.join(d, "link." + name)
                    with open(real, "wb") as f:
                        f.write(b"old")
                    os.symlink("real." + name, link)
                    code2, _, err = self.run_to(args, link)
                    self.assertEqual(code2, EXIT["exists"], err)
                    self.assertIn("a link to " + real + ", which --force replaces", err)
                    code2, _, err = self.run_to(args, link, "--force")
                    self.assertEqual(code2, code, err)
                    self.assertTrue(os.path.islink(link))
                    with open(real, "rb") as f:
                        self.same_output(name, f.read(), want)
                    os.remove(real)
                    code2, _, err = self.run_to(args, link, "--force")
                    self.assertEqual(code2, EXIT["write"], err)
                    self.assertIn("a symbolic link that leads to no file", err)
                    self.assertNotIn("--force", err)

                if windows:
                    # The system's own device, which Wine makes: discards what it gets.
                    code2, _, err = self.run_to(args, "NUL")
                    self.assertEqual(code2, code, err)
                    continue

                # A standard stream, through a link of the test's own (as /dev/stdout is one,
                # which a test must not risk): the bytes arrive on standard output.
                stream = os.path.join(self.scratch(), "stream")
                os.symlink("/proc/self/fd/1", stream)
                code2, out, err = self.run_to(args, stream)
                self.assertEqual(code2, code, err)
                self.same_output(name, out, want)
                self.assertTrue(os.path.islink(stream))

                # A FIFO, read by another process as rbs writes it.
                fifo = os.path.join(self.scratch(), "fifo")
                os.mkfifo(fifo)
                got = os.path.join(self.scratch(), "got")
                with open(got, "wb") as sink:
                    reader = subprocess.Popen(["cat", fifo], stdout=sink)
                    code2, _, err = self.run_to(args, fifo)
                    reader.wait(timeout=60)
                self.assertEqual(code2, code, err)
                with open(got, "rb") as f:
                    self.same_output(name, f.read(), want)
                self.assertTrue(stat.S_ISFIFO(os.lstat(fifo).st_mode))
                self.assertEqual(os.listdir(os.path.dirname(fifo)), ["fifo"])

    def test_a_device_made_here(self):
        """A device node of the test's own (a null device made in a temporary folder), never
        a system path: written in place, without --force, and left a device."""
        if ARGS.rbs.endswith(".exe") or not hasattr(os, "mknod"):
            self.skipTest("no device nodes on Windows")
        node = os.path.join(self.scratch(), "node")
        try:
            os.mknod(node, stat.S_IFCHR | 0o666, os.makedev(1, 3))
            open(node, "wb").close()
        except PermissionError as e:
            self.skipTest(f"cannot make or open a device node here (root, and a folder "
                          f"mounted without nodev, are needed): {e}")
        for name, args in self.COMMANDS:
            if (name == "sqlite" or args[0] == "query") and ARGS.sqlite != "1":
                continue
            with self.subTest(args=args):
                code, _, err = self.run_to(args, node)
                if code == EXIT["usage"] and ("built without" in err or "cannot load" in err):
                    continue  # named by test_each_kind_of_target
                self.assertIn(code, (0, DAMAGED), err)
                self.assertTrue(stat.S_ISCHR(os.lstat(node).st_mode), name)
                self.assertEqual(os.listdir(os.path.dirname(node)), ["node"])



class ManPage(unittest.TestCase):
    def test_every_option_of_every_help_is_in_the_man_page(self):
        with open(ARGS.man) as f:
            man = f.read().replace("\\-", "-")
        for sub in ("", "tables", "schema", "show", "export", "query", "trace"):
            _, out, _ = rbs(*([sub] if sub else []), "--help")
            for word in out.decode().split():
                for option in word.split(","):
                    if option.startswith("-") and len(option) > 1 and option[1] != " ":
                        name = option.split("=")[0].split(":")[0]
                        self.assertIn(name, man, f"rbs {sub} --help has {name}")
            if sub:
                self.assertIn(".SS " + sub, man)
