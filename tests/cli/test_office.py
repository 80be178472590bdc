#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The files people open: `rbs export -f xlsx` read back with openpyxl and opened by
LibreOffice headless, `rbs export -f html` loaded by headless Chromium.

The expected values are `rbs export -f json` of the same database: every cell of the
workbook and every cell of the document is compared with it, on the sample database and on
the office fixture (rbs_officedb: text that looks like a formula, a number or markup, dates
at the edges of a spreadsheet's calendar, control characters, nulls, table names a worksheet
cannot have).

    pytest test_office.py::XlsxTest|HtmlTest --rbs RBS --officedb OFFICEDB --mkdb MKDB
        --sample SAMPLE --artifacts DIR [--hostiledb HOSTILEDB] [--xlsx 0|1
        --long-sheet LONGSHEET] [--emulator=...]
"""
import base64
import csv
import datetime
import decimal
import html.parser
import io
import json
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import devtools_pipe  # noqa: E402  (tests/devtools_pipe.py)
from fixtures import ARGS, scratch  # noqa: E402

CHROMIUM = shutil.which("chromium")
# Generous bound for Chromium to load and script a page of 65,534 rows (about 7 s here).
BIG_PAGE_SECONDS = 180
# Rows of a table the page lays out, and rows per block of those it holds back.
KEPT, BLOCK = 1000, 5000


# The office fixture's EDGES holds a date outside the years 1 to 9999: its exports are
# complete, with damage (exit 11); the sample's are whole.
EXIT = {"sample": 0, "office": 11}


def source_path(db):
    """The database's absolute path as the command says it (a Windows one under Wine)."""
    path = os.path.abspath(db)
    return "Z:" + path.replace("/", "\\") if ARGS.rbs.endswith(".exe") else path


def rbs(*args):
    """Runs rbs; returns (exit code, stdout bytes, stderr text)."""
    p = subprocess.run([*ARGS.emulator, ARGS.rbs, *args], capture_output=True, timeout=300)
    return p.returncode, p.stdout, p.stderr.decode()


def exported_json(db, parse_number):
    code, out, err = rbs("export", db, "-f", "json")
    assert code in EXIT.values(), err
    return json.loads(out, parse_float=parse_number, parse_int=parse_number)


def column_types(db):
    code, out, err = rbs("tables", "--json", db)
    assert code == 0, err
    return [[(c["name"], c["type"], c["width"]) for c in t["columns"]] for t in json.loads(out)]


class Fixtures:
    """The databases, made once: the sample and the office fixture."""
    _dir = None

    @classmethod
    def dir(cls):
        if cls._dir is None:
            cls._dir = scratch("rbs-office-")
            subprocess.run([*ARGS.emulator, ARGS.officedb, cls._dir], check=True)
        return cls._dir

    @classmethod
    def databases(cls):
        return {"sample": ARGS.sample, "office": os.path.join(cls.dir(), "OFFICE")}


def line_breaks(text):
    """A text as a workbook holds it: its line breaks LF (xlsx_writer.h)."""
    return text.replace("\r\n", "\n").replace("\r", "\n")


def same_number(shown, want):
    """Whether the number LibreOffice's csv shows (15 significant digits) is want."""
    return shown != "" and (float(shown) == float(want) or  # -0 shows as 0
                            "%.15G" % float(shown) == "%.15G" % float(want))


def libreoffice_sheets(books, work):
    """Every sheet of the workbooks (name: path) as LibreOffice reads it: {(book, sheet): rows
    of csv}, from one headless run with a profile of its own (no clash with another soffice,
    no first-run state left behind). None without LibreOffice."""
    soffice = shutil.which("soffice")
    if soffice is None:
        return None
    out = os.path.join(work, "libreoffice")
    os.makedirs(out, exist_ok=True)
    # UTF-8, the values as stored (not as shown), every sheet a file BOOK-SHEET.csv.
    p = subprocess.run([soffice, "-env:UserInstallation=" + pathlib.Path(work, "profile").as_uri(),
                        "--headless", "--convert-to",
                        "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,true,false,false,false,-1",
                        "--outdir", out, *books.values()], capture_output=True, timeout=300)
    assert p.returncode == 0, p.stderr
    sheets = {}
    for book in books:
        for name in os.listdir(out):
            if name.startswith(book + "-") and name.endswith(".csv"):
                with open(os.path.join(out, name), encoding="utf-8", newline="") as f:
                    sheets[(book, name[len(book) + 1:-4])] = list(csv.reader(f))
    return sheets


class XlsxTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if ARGS.xlsx != "1":
            return
        global openpyxl, unescape
        import openpyxl
        from openpyxl.utils.escape import unescape
        cls.books, paths = {}, {}
        for name, db in Fixtures.databases().items():
            path = os.path.join(Fixtures.dir(), name + ".xlsx")
            code, _, err = rbs("export", db, "-f", "xlsx", "-o", path)
            assert code == EXIT[name], err
            cls.books[name] = (db, path, err)
            paths[name] = path
        cls.options = {}
        for i, options in enumerate((["--dates", "raw"], ["--date-format", "%d.%m.%Y"],
                                     ["--time-format", "%H:%M"],
                                     ["--currency-digits", "4"], ["--currency-digits", "0"])):
            path = os.path.join(Fixtures.dir(), "options%d.xlsx" % i)
            code, _, err = rbs("export", Fixtures.databases()["office"], "-f", "xlsx", "-o", path,
                               *options)
            assert code == (0 if options == ["--dates", "raw"] else EXIT["office"]), err
            cls.options[tuple(options)] = path
            paths["options%d" % i] = path
        cls.long = os.path.join(Fixtures.dir(), "long.xlsx")
        p = subprocess.run([*ARGS.emulator, ARGS.long_sheet, cls.long], capture_output=True,
                           text=True)
        assert p.returncode == 0, p.stderr
        cls.long_err = p.stderr
        paths["long"] = cls.long
        work = os.path.join(Fixtures.dir(), "many")
        subprocess.run([*ARGS.emulator, ARGS.officedb, work, "--many", "300"], check=True)
        cls.many = os.path.join(work, "many.xlsx")
        code, _, err = rbs("export", os.path.join(work, "MANY"), "-f", "xlsx", "-o", cls.many)
        assert code == 0, err
        paths["many"] = cls.many
        cls.libreoffice = libreoffice_sheets(paths, os.path.join(Fixtures.dir(), "soffice"))

    def setUp(self):
        if ARGS.xlsx != "1" and self._testMethodName != "test_refused_by_a_build_without_it":
            self.skipTest("this rbs was built without zlib (RBS_XLSX=OFF)")

    def test_refused_by_a_build_without_it(self):
        if ARGS.xlsx == "1":
            self.skipTest("this rbs has the xlsx export")
        code, _, err = rbs("export", ARGS.sample, "-f", "xlsx", "-o", "unused.xlsx")
        self.assertEqual(code, 2, err)
        self.assertIn("built without zlib", err)

    def check_cell(self, where, kind, cell, want):
        """One cell against its value in the JSON export (numbers as Decimal)."""
        if want is None or want == "":  # a spreadsheet has no empty string
            self.assertIsNone(cell.value, where)
        elif kind in ("integer", "real", "double"):
            # The shortest text that reads back as the same double: the largest and smallest
            # doubles stay themselves.
            self.assertEqual((cell.data_type, cell.value), ("n", float(want)), where)
        elif kind == "money":
            self.assertEqual((cell.data_type, cell.number_format), ("n", "#,##0.00"), where)
            self.assertEqual(cell.value, float(want), where)
        elif kind == "date" and isinstance(want, decimal.Decimal):  # a day number
            self.assertEqual((cell.data_type, cell.value), ("n", want), where)
        elif kind == "date" and want < "1900-03-01":
            self.assertEqual((cell.data_type, cell.value), ("s", want), where)
        elif kind == "date":
            self.assertTrue(cell.is_date, where)
            self.assertEqual(cell.number_format, "yyyy-mm-dd", where)
            self.assertEqual(cell.value.date().isoformat(), want, where)
        elif kind == "time":
            self.assertEqual(cell.number_format, "[hh]:mm:ss", where)
            s = round(cell.value.total_seconds())
            self.assertEqual("%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60), want, where)
        else:  # text and notes: strings (openpyxl leaves the _xHHHH_ escapes), LF breaks
            self.assertEqual(cell.data_type, "s", where)
            self.assertEqual(unescape(cell.value), line_breaks(want), where)
            # A line break, or more than the column is wide, wraps.
            width = cell.parent.column_dimensions[cell.column_letter].width
            self.assertEqual(bool(cell.alignment.wrap_text), "\n" in cell.value or
                             len(cell.value) >= width, where)

    def test_every_cell_as_the_json_export(self):
        for name, (db, path, _) in self.books.items():
            with self.subTest(db=name):
                tables = exported_json(db, decimal.Decimal)
                types = column_types(db)
                book = openpyxl.load_workbook(path)
                self.assertEqual(book.sheetnames[0], "Contents")
                self.assertEqual(len(book.worksheets), len(tables) + 1)
                for sheet, (table, rows), columns in zip(book.worksheets[1:], tables.items(), types):
                    header = [c.value for c in sheet[1]] if columns else []
                    self.assertEqual(header, [c[0] for c in columns], table)
                    self.assertTrue(all(c.font.b for c in sheet[1]) or not columns, table)
                    self.assertEqual(sheet.freeze_panes, "A2" if columns else None, table)
                    if columns:
                        last = openpyxl.utils.get_column_letter(len(columns))
                        self.assertEqual(sheet.auto_filter.ref, "A1:%s%d" % (last, len(rows) + 1))
                    for i, (_, _, width) in enumerate(columns):
                        letter = openpyxl.utils.get_column_letter(i + 1)
                        self.assertGreaterEqual(sheet.column_dimensions[letter].width, min(width, 60))
                    # Every row, a last one of nulls only too.
                    self.assertEqual(sheet.max_row, len(rows) + 1 if columns else 1, table)
                    for r, row in enumerate(rows):
                        cells = sheet[r + 2]
                        for c, (column, kind, _) in enumerate(columns):
                            self.check_cell((table, r + 1, column), kind, cells[c], row[column])

    def test_print_setup(self):
        """Landscape, one page wide, the header row on every page: LibreOffice prints each
        of the sample's sheets on one page (its PDF kept in the artifacts)."""
        book = openpyxl.load_workbook(self.books["sample"][1])
        for sheet in book:
            with self.subTest(sheet=sheet.title):
                self.assertEqual((sheet.page_setup.orientation, sheet.page_setup.fitToWidth,
                                  sheet.page_setup.fitToHeight, sheet.print_title_rows),
                                 ("landscape", 1, 0, "$1:$1"))
                self.assertTrue(sheet.sheet_properties.pageSetUpPr.fitToPage)
        soffice = shutil.which("soffice")
        if soffice is None:
            self.skipTest("LibreOffice (soffice) is not installed")
        os.makedirs(ARGS.artifacts, exist_ok=True)
        with tempfile.TemporaryDirectory(prefix="rbs-soffice-") as work:
            p = subprocess.run([soffice, "-env:UserInstallation=" + pathlib.Path(work).as_uri(),
                                "--headless", "--convert-to", "pdf", "--outdir", ARGS.artifacts,
                                self.books["sample"][1]], capture_output=True, timeout=180)
        self.assertEqual(p.returncode, 0, p.stderr)
        with open(os.path.join(ARGS.artifacts, "sample.pdf"), "rb") as f:
            pages = len(re.findall(rb"/Type\s*/Page\b", f.read()))
        self.assertEqual(pages, len(book.sheetnames))

    def test_contents_and_properties(self):
        for name, (db, path, err) in self.books.items():
            with self.subTest(db=name):
                tables = exported_json(db, str)
                types = column_types(db)
                book = openpyxl.load_workbook(path)
                rows = list(book["Contents"].iter_rows(values_only=True))
                self.assertEqual(rows[0], ("Table", "Sheets", "Rows stored", "Rows read",
                                           "Reported", "Columns (kind, width)"))
                self.assertEqual([r[:4] + r[5:] for r in rows[1:]],
                                 [(t, sheet, len(values), len(values),
                                   "\n".join("%s %s, %d" % c for c in columns))
                                  for (t, values), columns, sheet in
                                  zip(tables.items(), types, book.sheetnames[1:])])
                # Each table's sheet linked; what was reported of it, as stderr says it.
                links = [c.hyperlink.location for c in book["Contents"]["B"][1:]]
                self.assertEqual(links, ["'%s'!A1" % s.replace("'", "''")
                                         for s in book.sheetnames[1:]])
                reported = {r[0]: r[4] for r in rows[1:]}
                if name == "office":
                    self.assertIn(": date outside the years 1 to 9999 (day number 1); exported "
                                  "as null", reported["EDGES"])
                    self.assertIn("4 \u00d7 date before 1900-03-01", reported["EDGES"])
                    self.assertIn("1 \u00d7 real number is not finite", reported["EDGES"])
                self.assertEqual([t for t, r in reported.items() if r],
                                 ["EDGES"] if name == "office" else [])
                props = book.properties
                self.assertEqual(props.title, os.path.basename(db))
                self.assertRegex(props.creator, r"^rbs \d")
                # The export's time, in UTC.
                self.assertLess(abs(props.created - datetime.datetime.utcnow()),
                                datetime.timedelta(hours=1))
                with zipfile.ZipFile(path) as z:
                    custom = z.read("docProps/custom.xml").decode()
                for value in (source_path(db), "CP437", props.creator[4:]):
                    self.assertIn(">%s<" % value, custom)

    def test_reproducible(self):
        """The same export at the same time gives the same bytes."""
        outs = []
        for i in range(2):
            path = os.path.join(Fixtures.dir(), "again%d.xlsx" % i)
            p = subprocess.run([*ARGS.emulator, ARGS.rbs, "export", ARGS.sample, "-f", "xlsx",
                                "-o", path], capture_output=True,
                               env=dict(os.environ, SOURCE_DATE_EPOCH="946684800",
                                        WINEDEBUG="-all"))
            self.assertEqual(p.returncode, 0, p.stderr)
            with open(path, "rb") as f:
                outs.append(f.read())
        self.assertEqual(outs[0], outs[1])
        with zipfile.ZipFile(io.BytesIO(outs[0])) as z:
            self.assertIn(b"2000-01-01T00:00:00Z", z.read("docProps/core.xml"))
            self.assertEqual(z.infolist()[0].date_time, (2000, 1, 1, 0, 0, 0))

    def test_value_options(self):
        """The value options shape the cells as they shape the JSON: day numbers, dates and
        times through a pattern (as text), the money scale (in the number format too)."""
        db = self.books["office"][0]
        formats = {("--dates", "raw"): ("BORN", "General"),
                   ("--date-format", "%d.%m.%Y"): ("BORN", "General"),
                   ("--time-format", "%H:%M"): ("AT", "General"),
                   ("--currency-digits", "4"): ("PAID", "#,##0.0000"),
                   ("--currency-digits", "0"): ("PAID", "#,##0")}
        for options, path in self.options.items():
            column, number_format = formats[options]
            with self.subTest(options=options):
                code, out, err = rbs("export", db, "EDGES", "-f", "json", *options)
                want = [row[column] for row in json.loads(out, parse_float=decimal.Decimal,
                                                          parse_int=decimal.Decimal)["EDGES"]]
                sheet = openpyxl.load_workbook(path)["EDGES"]
                index = [c.value for c in sheet[1]].index(column)
                got = [(c.data_type, c.value, c.number_format)
                       for c in (row[index] for row in sheet.iter_rows(min_row=2))]
                self.assertEqual(got, [("n", None, "General") if w is None else
                                       ("n", float(w), number_format) if isinstance(w, decimal.Decimal)
                                       else ("s", w, "General") for w in want])

    def test_sheet_names(self):
        book = openpyxl.load_workbook(self.books["office"][1], read_only=True)
        self.assertEqual(book.sheetnames,
                         ["Contents", "EDGES", "A_B_C", "A_B_C (2)", "_X__Y", "_QUOTE_", "HISTORY_",
                          "EMPTY", "LIMITS"])

    def test_values_reported(self):
        err = self.books["office"][2]
        for line in ("table EDGES, row 1, column BORN: date before 1900-03-01",
                     "table EDGES, row 7, column BORN: date before 1900-03-01",
                     "rbs: damage: table EDGES: row 8, column BORN at byte ",
                     ": date outside the years 1 to 9999 (day number 1); exported as null",
                     "table EDGES, row 8, column R: real number is not finite"):
            self.assertIn(line, err)
        for row in (2, 3):  # 1900-01-01 and 1900-02-28
            self.assertIn("table EDGES, row %d, column BORN: date before 1900-03-01" % row, err)
        self.assertNotIn("row 4, column BORN", err)  # 1900-03-01
        # 32,767 characters, however many escapes or UTF-8 bytes they take, fit in a cell.
        self.assertNotIn("cut there", err)

    def test_usage(self):
        for args, code, message in (
                (["-f", "xlsx"], 2, "--format xlsx needs -o FILE"),
                (["-f", "xlsx", "-o", self.books["sample"][1]], 7, "exists")):
            with self.subTest(args=args):
                got, _, err = rbs("export", ARGS.sample, *args)
                self.assertEqual(got, code, err)
                self.assertIn(message, err)

    def test_long_table_and_long_text(self):
        """A table longer than a worksheet goes on in further sheets; a text longer than a
        cell is cut there, reported, and the workbook written."""
        err = self.long_err
        self.assertEqual(err.count("table LONG: more rows than a worksheet holds"), 1)
        self.assertIn("table WIDE, row 1, column T: text longer than a spreadsheet cell holds "
                      "(32,767 characters); cut there", err)
        book = openpyxl.load_workbook(self.long)
        self.assertEqual(book.sheetnames,
                         ["Contents", "LONG", "LONG (2)", "LONG (3)", "WIDE", "ESCAPED"])
        self.assertEqual([[c.value for c in row] for sheet in book.worksheets[1:4]
                          for row in sheet.iter_rows()],
                         [["N"], [1], [2], [3], ["N"], [4], [5], [6], ["N"], [7]])
        self.assertEqual([(s.freeze_panes, s.auto_filter.ref, s["A1"].font.b)
                          for s in book.worksheets[1:4]],
                         [("A2", "A1:A4", True), ("A2", "A1:A4", True), ("A2", "A1:A2", True)])
        self.assertEqual(book["WIDE"]["A2"].value, "w" * 32767)
        # Cut where the reader's characters reach the limit, the escapes not counted; a CRLF
        # (one LF) is not cut between its CR and its LF.
        self.assertEqual([c.value for c in book["ESCAPED"][2]],
                         ["&" * 32767, "b" * 32766 + "a", 7])
        for column in "TU":
            self.assertIn("table ESCAPED, row 1, column %s: text longer than a spreadsheet cell "
                          "holds" % column, err)
        contents = list(book["Contents"].iter_rows(min_row=2, values_only=True))
        self.assertEqual([r[:4] for r in contents],
                         [("LONG", "LONG, LONG (2), LONG (3)", 0, 7), ("WIDE", "WIDE", 0, 1),
                          ("ESCAPED", "ESCAPED", 0, 1)])
        self.assertIn("1 \u00d7 text longer than a spreadsheet cell holds", contents[1][4])
        self.assertIn("2 \u00d7 text longer than a spreadsheet cell holds", contents[2][4])

    def test_thousands_of_sheets(self):
        # No file per sheet is held open while the workbook is written.
        book = openpyxl.load_workbook(self.many, read_only=True)
        self.assertEqual(book.sheetnames, ["Contents"] + ["T%d" % t for t in range(1, 301)])

    def test_libreoffice_reads_every_cell(self):
        """Every sheet of every workbook the tests made, as LibreOffice reads it, against the
        json export: numbers as numbers (15 significant digits shown), dates and times as
        theirs, text as text (formulas, numbers and markup alike), line breaks LF."""
        if self.libreoffice is None:
            self.skipTest("LibreOffice (soffice) is not installed")
        sheets = self.libreoffice
        for name, (db, _, _) in self.books.items():
            tables = exported_json(db, str)
            types = column_types(db)
            book = openpyxl.load_workbook(self.books[name][1], read_only=True)
            self.assertEqual([r[0] for r in sheets[(name, "Contents")][1:]], list(tables))
            for sheet, (table, rows), columns in zip(book.sheetnames[1:], tables.items(), types):
                with self.subTest(db=name, table=table):
                    got = sheets[(name, sheet)]
                    if not columns:
                        self.assertIn(got, ([], [[]]))
                        continue
                    self.assertEqual(got[0], [c[0] for c in columns])
                    # Its csv ends at the last row with a value (openpyxl sees the rest).
                    while rows and all(v is None for v in rows[-1].values()):
                        rows = rows[:-1]
                    self.assertEqual(len(got), len(rows) + 1)
                    for r, row in enumerate(rows):
                        for c, (column, kind, _) in enumerate(columns):
                            shown, want = got[r + 1][c], row[column]
                            where = (table, r + 1, column)
                            if want is None:
                                self.assertEqual(shown, "", where)
                            elif kind in ("integer", "real", "double", "money"):
                                self.assertTrue(same_number(shown, want), (where, shown, want))
                            else:
                                self.assertEqual(shown, line_breaks(want), where)
        self.assertEqual([r[0] for r in sheets[("long", "LONG (2)")]], ["N", "4", "5", "6"])
        self.assertEqual(len(sheets[("long", "WIDE")][1][0]), 32767)
        self.assertEqual(sheets[("long", "ESCAPED")][1], ["&" * 32767, "b" * 32766 + "a", "7"])
        self.assertEqual(sum(1 for book, _ in sheets if book == "many"), 301)
        for i in range(4):
            self.assertEqual(len(sheets[("options%d" % i, "EDGES")]), 10)


class Table(html.parser.HTMLParser):
    """The tables of a document as the DOM holds them: per <table class="data">, its header
    cells and the text of every cell of its <tbody> rows; the rows of the contents; and the
    text of each table's line of what was read (class read), by its table's id."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.tables, self.scripts, self.title, self.reads = [], 0, "", {}
        self.contents = {"name": "contents", "head": [], "rows": [], "on": 0}
        self.cell = self.read = None
        self.in_title = self.in_data = False

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "script":
            self.scripts += 1
        elif tag == "title":
            self.in_title = True
        elif tag == "div" and attrs.get("class") == "read":
            self.read = attrs["id"][:-len("-read")]
            self.reads[self.read] = ""
        elif tag == "table" and "data" in (attrs.get("class") or "").split():
            self.tables.append({"name": attrs["data-name"], "head": [], "rows": [], "on": 0})
            self.target = self.tables[-1]
            self.in_data = True
        elif tag == "nav":
            self.target = self.contents
            self.in_data = True
        elif not self.in_data:
            return
        elif tag == "tr":
            self.row = []
            if "on" in (attrs.get("class") or "").split():
                self.target["on"] += 1
        elif tag in ("td", "th"):
            self.cell = ""
            self.row.append(None)

    def handle_endtag(self, tag):
        if tag == "title":
            self.in_title = False
        elif tag == "div":
            self.read = None
        elif tag in ("table", "nav"):
            self.in_data = False
        elif self.in_data and tag in ("td", "th"):
            self.row[-1], self.cell = self.cell, None
        elif self.in_data and tag == "tr":
            t = self.target
            if t["head"]:
                t["rows"].append(self.row)
            else:
                t["head"] = self.row

    def handle_data(self, data):
        if self.in_title:
            self.title += data
        if self.cell is not None:
            self.cell += data
        if self.read is not None:
            self.reads[self.read] += data


class HeldRows(html.parser.HTMLParser):
    """The rows a page holds back, as a browser reads them: the text of each of its
    <script class=held> blocks, then the rows of that markup (a cell ends where the next
    begins), line breaks normalized as the browser's parser does."""

    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.blocks, self.in_block = [], False

    def handle_starttag(self, tag, attrs):
        if tag == "script" and "held" in (dict(attrs).get("class") or "").split():
            self.blocks.append([])
            self.in_block = True

    def handle_endtag(self, tag):
        self.in_block = False

    def handle_data(self, data):
        if self.in_block:
            self.blocks[-1].append(data)

    @staticmethod
    def rows(path):
        """Per data block, its rows (lists of cell texts)."""
        page = HeldRows()
        with open(path, encoding="utf-8", newline="") as f:
            page.feed(f.read())
        page.close()
        return [HeldRows._cells("".join(block)) for block in page.blocks]

    @staticmethod
    def _cells(block):
        rows = []

        class Cells(html.parser.HTMLParser):
            def handle_starttag(self, tag, attrs):
                if tag == "tr":
                    rows.append([])
                elif tag == "td":
                    rows[-1].append([])
                    self.cell = rows[-1][-1]

            def handle_endtag(self, tag):
                self.cell = None

            def handle_data(self, data):
                if self.cell is not None:
                    self.cell.append(data)

        cells = Cells(convert_charrefs=True)
        cells.cell = None
        cells.feed(block.replace("\r\n", "\n").replace("\r", "\n"))
        cells.close()
        return [["".join(cell) for cell in row] for row in rows]


def shown(value):
    """A JSON value as the page shows it (numbers as their JSON text)."""
    if value is None:
        return ""
    # The DOM holds a line break as LF; control characters, which HTML cannot hold, as
    # their pictures.
    value = value.replace("\r\n", "\n").replace("\r", "\n")
    return re.sub(r"[\x00-\x08\x0b\x0c\x0e-\x1f\x7f]",
                  lambda m: chr(0x2400 + (0x21 if m.group() == "\x7f" else ord(m.group()))), value)


def chromium(*args, timeout=120):
    if CHROMIUM is None:
        raise unittest.SkipTest("Chromium is not installed")
    with tempfile.TemporaryDirectory(prefix="rbs-chromium-") as profile:
        p = subprocess.run([CHROMIUM, "--headless", "--no-sandbox", "--disable-gpu",
                            "--user-data-dir=" + profile, *args],
                           capture_output=True, timeout=timeout)
    assert p.returncode == 0, p.stderr.decode()[-2000:]
    return p.stdout.decode()


# The page as laid out (the contents' height; where each table's section, scroll box and line
# of what was read begin), a function for the page.
LAYOUT = """function layout() {
  function top(e) { return e.getBoundingClientRect().top + window.scrollY; }
  return [document.getElementById("contents").getBoundingClientRect().height,
          Array.prototype.map.call(document.querySelectorAll("main section"), top),
          Array.prototype.map.call(document.querySelectorAll(".wrap"), top),
          Array.prototype.map.call(document.querySelectorAll(".read"), top)];
}
"""
# Run before the page's own script (devtools_pipe.Page's `before`): window.seen.before, the
# layout when the page's script arrives (a mutation observer runs before the parser runs a
# script); window.seen.events, the changes to the status lines from then on, in the order
# made: ["text", ID] for a status line's text, ["role", ID] for its becoming a live region
# (ID: "summary", or a table's section).
WATCH_LOAD = LAYOUT + """var seen = window.seen = {before: null, events: []};
new MutationObserver(function (records) {
  records.forEach(function (r) {
    var e = r.target.nodeType === 3 ? r.target.parentNode : r.target;
    var line = !seen.before ? null : e.id === "summary" ? "summary"
      : e.nodeName === "SPAN" && e.parentNode.classList.contains("bar")
        ? e.closest("section").id : null;
    if (line && r.type === "attributes" && r.attributeName === "role") {
      seen.events.push(["role", line]);
    } else if (line && r.type !== "attributes") {
      seen.events.push(["text", line]);
    }
    r.addedNodes.forEach(function (n) {
      if (n.nodeName === "SCRIPT" && !n.classList.contains("held") && !seen.before)
        seen.before = layout();
    });
  });
}).observe(document, {childList: true, subtree: true, characterData: true, attributes: true});
"""


class Page(devtools_pipe.Page):
    """An exported page open in headless Chromium: its own script runs, and the test types
    and clicks."""

    def __init__(self, path, timeout, scripts=True, before=None):
        if CHROMIUM is None:
            raise unittest.SkipTest("Chromium is not installed")
        super().__init__(CHROMIUM, pathlib.Path(path).as_uri(), timeout, scripts,
                         before=before)

    def table(self, index, action=""):
        """After action (script with `bar` the table's controls): the table's status line and
        the first cell of each row shown."""
        return self.run("""(function () {
            var table = document.querySelectorAll("table.data")[%d];
            var bar = table.closest("section").querySelector(".bar");
            function type(words) {
              var box = bar.querySelector("input");
              box.value = words;
              box.dispatchEvent(new Event("input"));
            }
            function next() { bar.querySelectorAll("button")[1].click(); }
            %s;
            return [bar.querySelector("span").textContent,
                    Array.prototype.map.call(table.querySelectorAll("tr.on"),
                                             function (row) { return row.cells[0].textContent; })];
          })()""" % (index, action))

    def visible_rows(self):
        return self.run("""Array.prototype.filter.call(
            document.querySelectorAll("table.data tbody tr"),
            function (row) { return row.getClientRects().length > 0; }).length""")


class HtmlTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.pages = {}
        for name, db in Fixtures.databases().items():
            path = os.path.join(Fixtures.dir(), name + ".html")
            code, _, err = rbs("export", db, "-f", "html", "-o", path)
            assert code == EXIT[name], err
            cls.pages[name] = (db, path)

    def test_dom_holds_every_row(self):
        for name, (db, path) in self.pages.items():
            with self.subTest(db=name):
                tables = exported_json(db, str)
                types = column_types(db)
                dom = Table()
                dom.feed(chromium("--dump-dom", pathlib.Path(path).as_uri()))
                # Per table: its name, its columns with kind and width, rows stored, and what
                # was read (the script's copy of the table's own line of it).
                damaged = {"EDGES": " \u00b7 damaged \u00b7 1 reported"} if name == "office" else {}
                self.assertEqual(dom.contents["rows"],
                                 [[t, "".join("%s %s, %d" % c for c in columns), str(len(rows)),
                                   str(len(rows)) + damaged.get(t, "")]
                                  for (t, rows), columns in zip(tables.items(), types)])
                # ... and at each table's end its rows read and the damage found in it, as the
                # command describes it on stderr.
                reads = [dom.reads["t%d" % (i + 1)] for i in range(len(tables))]
                self.assertEqual([r.split(" stored")[0] for r in reads],
                                 ["%d of %d" % (len(rows), len(rows)) for rows in tables.values()])
                self.assertEqual([t for t, r in zip(tables, reads) if "table %s: row " % t in r
                                  and ": date outside the years 1 to 9999 (day number 1)"
                                  "; exported as null" in r], list(damaged))
                self.assertEqual(dom.title, os.path.basename(db))  # no value's script ran
                self.assertEqual(dom.scripts, 1)                   # no value became markup
                self.assertEqual([t["name"] for t in dom.tables], list(tables))
                for t, (table, rows), columns in zip(dom.tables, tables.items(), types):
                    self.assertEqual(t["on"], min(len(rows), 200), table)  # the script paged it
                    self.assertEqual(t["head"], [c[0] for c in columns], table)
                    self.assertEqual(t["rows"], [[shown(v) for v in row.values()] for row in rows],
                                     table)

    def test_valid_html5_and_self_contained(self):
        try:
            import html5lib
        except ImportError:
            self.skipTest("html5lib (Debian's python3-html5lib) is not installed")
        for name, (_, path) in self.pages.items():
            with self.subTest(db=name):
                with open(path, "rb") as f:
                    document = f.read()
                # A strict parser raises on any parse error of the HTML standard.
                html5lib.HTMLParser(strict=True).parse(document)
                self.assertIn(b'<meta charset="utf-8">', document)
                self.assertIsNone(re.search(rb"<link|<img|<iframe|\ssrc=|url\(", document))

    def test_filter_box_and_pages(self):
        page = Page(self.pages["sample"][1], 60)
        try:
            self.assertEqual(page.table(0), ["rows 1\u20136 of 6",
                                             ["1001", "1002", "1004", "1005", "1006", "1008"]])
            for words, status, shown in (
                    ("M\u00dcLLER", "rows 1\u20131 of 1 matching (6 in all)", ["1001"]),
                    ("\u00e9", "rows 1\u20132 of 2 matching (6 in all)", ["1002", "1004"]),
                    ("1001hans", "rows 0\u20130 of 0 matching (6 in all)", []),  # two cells
                    ("", "rows 1\u20136 of 6", ["1001", "1002", "1004", "1005", "1006", "1008"])):
                with self.subTest(words=words):
                    self.assertEqual(page.table(0, "type(%s)" % json.dumps(words)), [status, shown])
        finally:
            page.close()

    def test_every_row_shown_with_scripts_off(self):
        work = scratch("rbs-noscript-")
        subprocess.run([*ARGS.emulator, ARGS.mkdb, "bench", work, "--rows", "1000"], check=True,
                       capture_output=True)
        page = os.path.join(work, "page.html")
        code, _, err = rbs("export", os.path.join(work, "BENCH"), "-f", "html", "-o", page)
        self.assertEqual(code, 0, err)
        for scripts, controls, visible in ((True, 1, 200), (False, 0, 1000)):
            with self.subTest(scripts=scripts):
                browser = Page(page, 120, scripts=scripts)
                try:
                    self.assertEqual(browser.run('Array.prototype.filter.call('
                                                 'document.querySelectorAll(".bar"), function (b) '
                                                 '{ return b.getClientRects().length; }).length'),
                                     controls)
                    self.assertEqual(browser.visible_rows(), visible)
                finally:
                    browser.close()
        shutil.rmtree(work)

    def test_standard_output_takes_the_document(self):
        db = self.pages["sample"][0]
        path = os.path.join(Fixtures.dir(), "again.html")
        at = dict(os.environ, SOURCE_DATE_EPOCH="946684800")  # the page says when it was made
        outs = [subprocess.run([*ARGS.emulator, ARGS.rbs, "export", db, "-f", "html", *more],
                               capture_output=True, env=at) for more in ([], ["-o", path])]
        for p in outs:
            self.assertEqual(p.returncode, 0, p.stderr)
        with open(path, "rb") as f:
            self.assertEqual(outs[0].stdout, f.read())

    def test_what_a_reader_needs(self):
        """Where the data comes from; each table captioned, its header cells scoped, a link
        back to the contents; the status announced; values of one token never wrap; a click
        on a column's name sorts by it; printed, every row."""
        db, path = self.pages["sample"]
        with open(path, encoding="utf-8") as f:
            document = f.read()
        self.assertIn("From <code>%s</code>, code page CP437; exported <time datetime=\"" %
                      html.escape(source_path(db), quote=False), document)
        self.assertRegex(document, r"</time> by rbs \d")
        self.assertEqual(document.count("<caption>"), 5)  # four tables and the contents
        self.assertEqual(document.count('<a class=back href="#contents">'), 4)
        self.assertNotIn("<th>", document)
        page = Page(path, 60)
        try:
            self.assertEqual(page.run('getComputedStyle(document.querySelector("td.r")).whiteSpace'),
                             "nowrap")
            self.assertEqual(page.run('document.querySelectorAll(".bar [role=status]").length'), 4)
            click = 'table.tHead.rows[0].cells[%d].querySelector("button").click()'
            # ORDERS by TOTAL (money), down: numbers as numbers, the empty cell last.
            status, ids = page.table(1, "%s; %s" % (click % 4, click % 4))
            self.assertEqual(ids, ["50006", "50001", "50002", "50008", "", "50004", "50005"])
            self.assertEqual(page.run('document.querySelectorAll("table.data")[1].tHead.rows[0]'
                                      '.cells[4].getAttribute("aria-sort")'), "descending")
            # CUSTOMER by NAME, up, then filtered: the filter keeps the order.
            status, ids = page.table(0, "%s; type(%s)" % (click % 1, json.dumps("e")))
            self.assertEqual(ids[:2], ["1008", "1002"])
            page.call("Emulation.setEmulatedMedia", media="print")
            self.assertEqual(page.visible_rows(), 6 + 7 + 4)
        finally:
            page.close()

    def test_contents_first_and_steady(self):
        """The contents come first in the document's order; what is known of a table only at
        its end (rows read, damage) is said there, and copied into the contents by the script
        without moving anything on the page; the status line of the whole read changes once,
        and no table's status line is announced as the page opens."""
        for name, (db, path) in self.pages.items():
            with self.subTest(db=name):
                with open(path, encoding="utf-8") as f:
                    document = f.read()
                self.assertLess(document.index("<nav"), document.index("<main>"))
                self.assertIsNone(re.search(r"[{;]order:", document))  # nothing moved by CSS
                page = Page(path, 60, before=WATCH_LOAD)
                try:
                    seen = page.run("window.seen")
                    self.assertIsNotNone(seen["before"])  # laid out before the script ran
                    self.assertEqual(page.run(LAYOUT + "layout()"), seen["before"])
                    tables = len(seen["before"][1])
                    # The whole read's status line: one change; each table's: its first text
                    # set before it became a live region.
                    self.assertEqual([e for e in seen["events"] if e[1] == "summary"],
                                     [["text", "summary"]])
                    bars = [e for e in seen["events"] if e[1] != "summary"]
                    self.assertEqual(bars, [[kind, "t%d" % t] for t in range(1, tables + 1)
                                            for kind in ("text", "role")])
                    self.assertEqual(page.run('document.getElementById("summary").textContent'),
                                     page.run('document.querySelector("#read-all p")'
                                              '.textContent'))
                    page.table(0, 'type("1")')  # the reader filters: one change
                    self.assertEqual(page.run("window.seen.events")[len(seen["events"]):],
                                     [["text", "t1"]])
                finally:
                    page.close()
                # Scripts off: every table listed with its rows stored, each state a link to
                # the table's own line of what was read, which is shown.
                page = Page(path, 60, scripts=False)
                try:
                    states = page.run("""Array.prototype.map.call(
                        document.querySelectorAll("#contents td.state a"), function (a) {
                          var read = document.querySelector(a.getAttribute("href"));
                          return [a.textContent, read.getClientRects().length > 0,
                                  read.textContent.split(" stored")[0]];
                        })""")
                    exported = exported_json(db, str)
                    self.assertEqual(states, [["at its end", True, "%d of %d" % (len(r), len(r))]
                                              for r in exported.values()])
                    self.assertEqual(page.run('document.getElementById("summary").textContent'),
                                     "What was read of each table, and any damage found, is "
                                     "said at its end.")
                    os.makedirs(ARGS.artifacts, exist_ok=True)
                    page.screenshot(os.path.join(ARGS.artifacts, name + "-noscript.png"))
                finally:
                    page.close()

    def test_malformed_databases(self):
        """Each malformed database of rbs_hostiledb that exports: a valid page whose contents
        list, in order, the tables it holds, each with its line of what was read, and that
        says every damage the command names on stderr; a table of no columns has no row
        without cells (invalid HTML); its script runs through."""
        if ARGS.hostiledb is None:
            self.skipTest("no --hostiledb given")
        try:
            import html5lib
        except ImportError:
            self.skipTest("html5lib (Debian's python3-html5lib) is not installed")
        work = tempfile.mkdtemp(prefix="rbs-html-hostile-")
        cases = os.path.join(work, "cases")
        subprocess.run([*ARGS.emulator, ARGS.hostiledb, cases], check=True, capture_output=True)
        pages = 0
        for case in sorted(os.listdir(cases)):
            page = os.path.join(work, case + ".html")
            code, _, err = rbs("export", os.path.join(cases, case, "H2.RBF"), "-f", "html",
                               "-o", page)
            if code not in (0, 11):
                continue  # refused: no page
            pages += 1
            with self.subTest(case=case):
                with open(page, "rb") as f:
                    html5lib.HTMLParser(strict=True).parse(f.read())
                with open(page, encoding="utf-8") as f:
                    document = f.read()
                listed = re.findall(r'<tr><td><a href="#(t\d+)">', document)
                self.assertEqual(re.findall(r'<section id="(t\d+)">', document), listed)
                self.assertEqual(re.findall(r'<div class=read id="(t\d+)-read"', document), listed)
                self.assertNotIn("<tr></tr>", document)
                for line in err.splitlines():
                    if line.startswith("rbs: damage: "):
                        said = shown(line[len("rbs: damage: "):])  # control characters too
                        self.assertIn(html.escape(said, quote=False), document)
        self.assertGreater(pages, 40)
        browser = Page(os.path.join(work, "columns_0.html"), 60)
        try:
            self.assertEqual(browser.run('document.querySelectorAll(".bar").length'),
                             browser.run('document.querySelectorAll("table.data thead").length'))
            self.assertNotEqual(browser.run('document.getElementById("summary").textContent'),
                                "What was read of each table, and any damage found, is said "
                                "at its end.")
        finally:
            browser.close()
        shutil.rmtree(work)

    def test_screenshot(self):
        os.makedirs(ARGS.artifacts, exist_ok=True)
        shot = os.path.join(ARGS.artifacts, "sample.png")
        if os.path.exists(shot):
            os.remove(shot)
        chromium("--window-size=1280,1600", "--screenshot=" + shot,
                 pathlib.Path(self.pages["sample"][1]).as_uri())
        with open(shot, "rb") as f:
            self.assertEqual(f.read(8), b"\x89PNG\r\n\x1a\n")
        print("screenshot:", shot, file=sys.stderr)

    def test_big_table_is_paged(self):
        work = scratch("rbs-bigpage-")
        subprocess.run([*ARGS.emulator, ARGS.mkdb, "bench", work, "--rows", "65534"], check=True,
                       capture_output=True)
        page = os.path.join(work, "big.html")
        code, _, err = rbs("export", os.path.join(work, "BENCH"), "-f", "html", "-o", page)
        self.assertEqual(code, 0, err)
        dom = Table()
        dom.feed(chromium("--dump-dom", pathlib.Path(page).as_uri(), timeout=BIG_PAGE_SECONDS))
        (table,) = dom.tables
        self.assertEqual(dom.contents["rows"][0][2:4], ["65,534", "65,534"])
        (rows,) = exported_json(os.path.join(work, "BENCH"), str).values()
        # The first KEPT rows laid out, the rest held back in blocks of BLOCK: every one.
        self.assertEqual(table["rows"], [[shown(v) for v in row.values()] for row in rows[:KEPT]])
        self.assertEqual(table["on"], 200)
        blocks = HeldRows.rows(page)
        self.assertEqual([len(b) for b in blocks], [BLOCK] * 12 + [65534 - KEPT - 12 * BLOCK])
        self.assertEqual([r for b in blocks for r in b],
                         [[shown(v) for v in row.values()] for row in rows[KEPT:]])
        chromium("--window-size=1280,1000",
                 "--screenshot=" + os.path.join(ARGS.artifacts, "big-table.png"),
                 pathlib.Path(page).as_uri(), timeout=BIG_PAGE_SECONDS)
        # Paged and filtered by its script, in the browser.
        ids = [row["ID"] for row in rows]
        word = "m\u00fcnchen"
        matching = [row["ID"] for row in rows if any(word in shown(v).lower() for v in row.values())]
        self.assertGreater(len(matching), 200)
        browser = Page(page, BIG_PAGE_SECONDS)
        try:
            self.assertEqual(browser.visible_rows(), 200)
            self.assertEqual(browser.table(0, "next()"), ["rows 201\u2013400 of 65,534", ids[200:400]])
            self.assertEqual(browser.table(0, "type(%s)" % json.dumps(word)),
                             ["rows 1\u2013200 of {:,} matching (65,534 in all)".format(len(matching)),
                              matching[:200]])
            # The last page of the matches, from held-back rows.
            last = (len(matching) - 1) // 200 * 200
            self.assertEqual(browser.table(0, "for (var k = 0; k < %d; ++k) next()" % (last // 200)),
                             ["rows {:,}\u2013{:,} of {:,} matching (65,534 in all)".format(
                                 last + 1, len(matching), len(matching)), matching[last:]])
        finally:
            browser.close()
        shutil.rmtree(work)

    def test_held_back_rows(self):
        """A table of more than KEPT rows whose texts are the markup that would end, open or
        split a data block: every held-back row exact in the file; with scripts on, paged,
        sorted and filtered over all rows; with scripts off, KEPT rows laid out and a note of
        the rest, nothing of the blocks shown."""
        work = scratch("rbs-held-")
        subprocess.run([*ARGS.emulator, ARGS.officedb, work, "--held", "6200"], check=True)
        db, page = os.path.join(work, "HELD"), os.path.join(work, "held.html")
        code, _, err = rbs("export", db, "-f", "html", "-o", page)
        self.assertEqual(code, 0, err)
        (rows,) = exported_json(db, str).values()
        want = [[shown(v) for v in row.values()] for row in rows]
        self.assertEqual([len(b) for b in HeldRows.rows(page)], [BLOCK, 6200 - KEPT - BLOCK])
        self.assertEqual([r for b in HeldRows.rows(page) for r in b], want[KEPT:])
        with open(page, encoding="utf-8") as f:
            self.assertEqual(f.read().count("<script"), 3)  # two blocks and the page's script
        try:
            import html5lib
            with open(page, "rb") as f:
                html5lib.HTMLParser(strict=True).parse(f.read())  # the blocks are valid too
        except ImportError:
            print("html5lib (Debian's python3-html5lib) is not installed: page not validated",
                  file=sys.stderr)
        browser = Page(page, BIG_PAGE_SECONDS, before=WATCH_LOAD)
        try:
            self.assertEqual(browser.run("document.title"), "HELD")
            # Nothing moved when the script took over (the note of the rest is not shown).
            self.assertEqual(browser.run(LAYOUT + "layout()"), browser.run("window.seen.before"))
            self.assertFalse(browser.run('document.querySelector(".rest").getClientRects().length'))
            self.assertEqual(browser.table(0, "for (var k = 0; k < 30; ++k) next()"),
                             ["rows 6,001\u20136,200 of 6,200", [r[0] for r in want[6000:]]])
            cells = browser.run('Array.prototype.map.call(document.querySelectorAll("tr.on"), '
                                'function (r) { return [r.cells[1].textContent, '
                                'r.cells[2].textContent]; })')
            self.assertEqual(cells, [r[1:] for r in want[6000:]])
            click = 'table.tHead.rows[0].cells[0].querySelector("button").click()'
            self.assertEqual(browser.table(0, "%s; %s" % (click, click))[1],
                             [str(n) for n in range(6200, 6000, -1)])
            matching = [r[0] for r in sorted(want, key=lambda r: -int(r[0]))
                        if "</script>" in "\n".join(r).lower()]
            self.assertEqual(browser.table(0, "type('</script>')"),
                             ["rows 1\u2013200 of {:,} matching (6,200 in all)".format(len(matching)),
                              matching[:200]])
        finally:
            browser.close()
        browser = Page(page, BIG_PAGE_SECONDS, scripts=False)
        try:
            self.assertEqual(browser.visible_rows(), KEPT)
            self.assertEqual(browser.run('document.querySelector(".rest").textContent'),
                             "This page lays out the first 1,000 of the 6,200 rows of this table; "
                             "its script shows every row, page by page. Without scripts, or "
                             "printed, the other 5,200 are not shown: rbs export -f csv (or -f "
                             "xlsx) writes them all, rbs serve browses them.")
            self.assertTrue(browser.run('document.querySelector(".rest").getClientRects().length'))
            self.assertEqual(browser.run('Array.prototype.filter.call(document.scripts, '
                                         'function (s) { return s.getClientRects().length; })'
                                         '.length'), 0)
            os.makedirs(ARGS.artifacts, exist_ok=True)
            with open(os.path.join(ARGS.artifacts, "held-noscript.png"), "wb") as f:
                f.write(base64.b64decode(browser.call("Page.captureScreenshot")["data"]))
        finally:
            browser.close()
        shutil.rmtree(work)
