#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Malformed databases through rbs export.

rbs_hostiledb writes the writer-made cases (make_hostile.cpp says what each one holds); the
cases of the file system (a directory, a FIFO or a link where a file should be, one file in
both places) are arranged here from the intact database. Each case is exported as CSV into a
directory, as one JSON document and into SQLite, each run within a time bound far above what
it needs (and as an SQL script, where it matters, and for `rbs schema`), and must end one of
two ways:
  - a complete export: exit 0, every table's output there and whole, nothing else beside it,
    and stderr at most the command's warnings; or, from a damaged database, all that is in
    its files with exit 11 and each damaged table named ("rbs: damage: table T: ..."), no
    value made of bytes past the end of a file;
  - its one error line on stderr, its exit code, and no output at all.
Never a signal, never the time bound.
"""
import csv
import io
import json
import os
import shutil
import sqlite3
import unittest

from fixtures import ARGS, EXIT, make_hostile, rbs, scratch

BOUND = 20  # seconds per export; the slowest case (65534 rows) takes well under one
NBSP = "\u00a0"  # code page 437's FF, which the filter delivers for every byte past the end
ANY = None  # damage in tables too many to name


class Ok:
    """A complete export: rows per output file (its name without .csv), and of some files the
    number of columns, and values of some columns of the JSON document (table: column: values);
    the tables its damage names (exit 11), or none (exit 0)."""

    def __init__(self, rows, files=None, columns=None, values=None, damaged=()):
        self.rows, self.columns, self.values = rows, columns or {}, values or {}
        self.files = len(rows) if files is None else files
        self.damaged = damaged


class Fails:
    def __init__(self, kind, message):
        self.kind, self.message = kind, message


def replace_with_directory(name):
    def arrange(d):
        os.unlink(os.path.join(d, name))
        os.mkdir(os.path.join(d, name))
    return arrange


def replace_with_fifo(name):
    def arrange(d):
        os.unlink(os.path.join(d, name))
        os.mkfifo(os.path.join(d, name))
    return arrange


def replace_with_link(name, target):
    def arrange(d):
        os.unlink(os.path.join(d, name))
        os.symlink(target, os.path.join(d, name))
    return arrange


def replace_with_copy(name, source):
    def arrange(d):
        shutil.copy(os.path.join(d, source), os.path.join(d, name))
    return arrange


SOUND = {"PEOPLE": 3, "WIDE": 2, "LAST": 1}
NO_TABLE = Fails("not_db", "no table to read in its structure file H1.RBF")
NONE_READ = {"PEOPLE": 0, "WIDE": 0, "LAST": 0}
ALL = ("PEOPLE", "WIDE", "LAST")
TEXT = Ok({"TEXT": 2, "LAST": 1}, values={"TEXT": {"T": ["abc", None], "AFTER": [7, 8]}})

# (case, how the files are arranged from the intact database (None: as rbs_hostiledb wrote
# it), what the export comes to)
CASES = [
    ("intact", None, Ok(SOUND, values={"PEOPLE": {"ID": [1, 2, 3]}})),

    ("structure_empty", None, NO_TABLE),
    ("structure_cut_in_header", None, NO_TABLE),
    # A directory entry no read of the structure file delivered is no table, and a column
    # entry none delivered no column: the tables before are read, and the cut is damage.
    ("structure_cut_after_header", None, NO_TABLE),
    ("structure_cut_in_settings", None, NO_TABLE),
    ("structure_cut_before_tables", None, NO_TABLE),
    ("structure_cut_in_table_entry", None, NO_TABLE),
    ("structure_cut_in_last_table_entry", None,
     Ok({"PEOPLE": 3, "WIDE": 2}, columns={"PEOPLE": 0, "WIDE": 0},
        damaged=("PEOPLE", "WIDE", "#3"))),
    ("structure_cut_before_columns", None,
     Ok(SOUND, columns={"PEOPLE": 0, "WIDE": 0, "LAST": 0}, damaged=ALL)),
    ("structure_cut_in_column_entry", None,
     Ok(SOUND, columns={"PEOPLE": 3, "WIDE": 0, "LAST": 0}, damaged=ALL)),
    ("structure_cut_in_second_column_window", None,
     Ok(SOUND, columns={"WIDE": 29, "LAST": 0}, damaged=("WIDE", "LAST"))),
    ("data_empty", None, Ok(NONE_READ, damaged=ALL)),
    ("both_empty", None, NO_TABLE),
    ("data_cut_before_records", None, Ok(NONE_READ, damaged=ALL)),
    ("data_cut_in_first_header", None, Ok(NONE_READ, damaged=ALL)),
    # The record the file ends inside is left out: none of its values is made of missing bytes.
    ("data_cut_mid_record", None, Ok(NONE_READ, damaged=ALL)),
    ("data_cut_mid_note", None, Ok(NONE_READ, damaged=ALL)),
    ("data_cut_in_last_record", None, Ok({**SOUND, "LAST": 0}, damaged=("LAST",))),

    ("chain_loops_to_first", None, Ok(SOUND, values={"PEOPLE": {"ID": [1, 2, 3]}},
                                      damaged=("PEOPLE",))),
    ("chain_loops_to_middle", None, Ok(SOUND, values={"PEOPLE": {"ID": [1, 2, 3]}},
                                       damaged=("PEOPLE",))),
    ("chain_loops_to_itself", None, Ok({**SOUND, "PEOPLE": 1}, damaged=("PEOPLE",))),
    ("chain_loops_among_dead_records", None, Ok({**SOUND, "PEOPLE": 1}, damaged=("PEOPLE",))),
    ("chain_loops_back", None, Ok({"BIG": 3000, "SELF": 1, "LAST": 1},
                                  values={"BIG": {"C1": list(range(1, 3001))},
                                          "SELF": {"WORD": ["self"]}},
                                  damaged=("BIG", "SELF"))),
    ("chain_ends_early", None, Ok({**SOUND, "PEOPLE": 2}, values={"PEOPLE": {"ID": [1, 2]}},
                                  damaged=("PEOPLE",))),
    ("chain_points_past_end", None, Ok({**SOUND, "PEOPLE": 1}, damaged=("PEOPLE",))),
    ("chain_points_into_a_record", None, Ok({**SOUND, "PEOPLE": 2}, damaged=("PEOPLE",))),
    ("first_record_past_end", None, Ok({**SOUND, "PEOPLE": 0}, damaged=("PEOPLE",))),
    ("first_record_at_zero", None, Ok({**SOUND, "PEOPLE": 0}, damaged=("PEOPLE",))),
    ("first_record_odd", None, Ok(SOUND, values={"PEOPLE": {"ID": [1, 2, 3]}})),

    ("rows_0", None, Ok({**SOUND, "PEOPLE": 0})),
    ("rows_65534_of_3", None, Ok(SOUND, damaged=("PEOPLE",))),
    ("rows_65534", None, Ok({"MANY": 65534, "LAST": 1})),
    ("rows_65535", None, Ok({"WIDE": 2, "LAST": 1})),  # a table to pass over
    ("rows_65535_in_every_table", None, NO_TABLE),
    ("columns_0", None, Ok(SOUND, columns={"PEOPLE": 0})),
    ("columns_300", None, Ok({"WIDEST": 3, "LAST": 1}, columns={"WIDEST": 200},
                             damaged=("WIDEST",))),
    # The 32 entries from LAST's to the end of the structure file, and its cut record.
    ("columns_65535", None, Ok({**SOUND, "LAST": 0}, columns={"LAST": 32}, damaged=("LAST",))),
    ("first_column_0", None, Ok(SOUND, columns={"PEOPLE": 8})),
    ("first_column_negative", None, Ok(SOUND, columns={"PEOPLE": 0}, damaged=("PEOPLE",))),
    ("first_column_past_end", None, Ok(SOUND, columns={"PEOPLE": 0}, damaged=("PEOPLE",))),
    # Entries to the end of the file, whatever bytes they are, and no further.
    ("tables_65535", None, Ok(SOUND, files=41, damaged=ANY)),
    ("tables_0", None, NO_TABLE),
    ("directories_at_0", None, NO_TABLE),
    ("settings_past_end", None, Ok(SOUND)),

    ("text_width_0", None, TEXT),
    ("text_width_1", None, TEXT),
    ("text_width_32767", None, TEXT),
    ("text_width_negative", None, TEXT),
    ("text_width_most_negative", None, TEXT),
    ("type_codes_out_of_range", None,
     Ok(SOUND, values={"LAST": {"ZERO": ["a"], "BIG": ["b"], "LOW": ["c"], "NEG": ["note"]}})),

    # A note whose characters lie past the end is null, in a record that is whole.
    ("note_past_end", None, Ok(SOUND, values={"PEOPLE": {"REMARK": [None, "short", None]}},
                               damaged=("PEOPLE",))),
    ("note_longest_past_end", None, Ok(SOUND, values={"PEOPLE": {"REMARK": [None]}},
                                       damaged=("PEOPLE",))),
    ("note_length_negative", None, Ok(SOUND, values={"PEOPLE": {"REMARK": [None, "short"]}})),
    ("note_on_its_own_reference", None, Ok(SOUND)),

    ("money_negative_whole_millions", None,
     Ok(SOUND, values={"PEOPLE": {"PAID": [-1000000.0, -10000000000.0, None]}})),

    ("names_repeated", None, Ok({"PEOPLE": 3, "PEOPLE_2": 2, "LAST": 1}, columns={"LAST": 2})),
    ("names_in_other_case", None, Ok({"PEOPLE": 3, "people_2": 2, "LAST": 1})),
    ("names_empty", None, Ok({"PEOPLE": 3, "_": 2, "__2": 1})),
    ("names_like_paths", None, Ok({"_.._.._x": 3, "_tmp_x": 2, "_..": 1})),

    ("data_is_a_directory", replace_with_directory("H2.RBF"),
     Fails("unreadable", "H2.RBF: not a regular file")),
    ("data_is_a_fifo", replace_with_fifo("H2.RBF"),
     Fails("unreadable", "H2.RBF: not a regular file")),
    ("data_is_a_device", replace_with_link("H2.RBF", "/dev/zero"),
     Fails("unreadable", "H2.RBF: not a regular file")),
    ("data_is_the_structure_file", replace_with_copy("H2.RBF", "H1.RBF"),
     Ok(NONE_READ, damaged=ALL)),
    ("data_links_to_the_structure_file", replace_with_link("H2.RBF", "H1.RBF"),
     Ok(NONE_READ, damaged=ALL)),
    ("structure_is_a_directory", replace_with_directory("H1.RBF"),
     Fails("unreadable", "structure file H1.RBF is not a regular file")),
    ("structure_is_a_fifo", replace_with_fifo("H1.RBF"),
     Fails("unreadable", "structure file H1.RBF is not a regular file")),
    ("structure_is_a_device", replace_with_link("H1.RBF", "/dev/zero"),
     Fails("unreadable", "structure file H1.RBF is not a regular file")),
    ("structure_is_the_data_file", replace_with_copy("H1.RBF", "H2.RBF"), NO_TABLE),
    ("structure_links_to_the_data_file", replace_with_link("H1.RBF", "H2.RBF"), NO_TABLE),
    ("structure_links_to_itself", replace_with_link("H1.RBF", "H1.RBF"),
     Fails("no_structure", "structure file H1.RBF not found beside it")),
]


# What the damage says of each chain that comes back to a record read already: the table ends
# there, after the rows read, naming the row it comes back to.
LOOPS = [
    ("chain_loops_to_first", ["PEOPLE: the chain of records loops back after row 3 to row 1 "]),
    ("chain_loops_to_middle", ["PEOPLE: the chain of records loops back after row 3 to row 2 "]),
    ("chain_loops_to_itself", ["PEOPLE: the chain of records loops back after row 1 to row 1 "]),
    ("chain_loops_back", ["BIG: the chain of records loops back after row 3000 to row 1000 ",
                          "SELF: the chain of records loops back after row 1 to row 1 "]),
]

# SQL over chain_loops_back (the SQLite door, in rbs query): no row is read twice, and no
# rowid past the rows really there gives a row, also where a read starts at a place an
# earlier one kept (every 1024 rows, up to row 2100 here; the subqueries run in turn).
LOOP_QUERIES = [
    ("SELECT count(*), count(DISTINCT C1), min(C1), max(C1) FROM BIG",
     [["3000", "3000", "1", "3000"]]),
    ("SELECT rowid, * FROM SELF WHERE rowid = 2", []),
    ("SELECT rowid, * FROM SELF LIMIT 5 OFFSET 1", []),
    ("SELECT rowid, C1 FROM BIG WHERE rowid >= 2999", [["2999", "2999"], ["3000", "3000"]]),
    ("SELECT (SELECT C1 FROM BIG WHERE rowid = 2100),"
     " (SELECT count(*) FROM BIG WHERE rowid > 2049),"
     " (SELECT count(*) FROM BIG WHERE rowid = 3500), (SELECT C1 FROM BIG LIMIT 1 OFFSET 2999)",
     [["2100", "951", "0", "3000"]]),
]


# Arrangements a Windows program cannot meet: Windows has no FIFO and no /dev/zero in a
# folder (Wine shows them to it as files that are not there).
NOT_ON_WINDOWS = {name: "Windows has no FIFO or device file in a folder"
                  for name in ("data_is_a_fifo", "data_is_a_device", "structure_is_a_fifo",
                               "structure_is_a_device")}


def unique_pairs(pairs):
    """A JSON object's members, refusing a name given twice."""
    names = [name for name, _ in pairs]
    if len(names) != len(set(names)):
        raise ValueError("a name twice in one object: %r" % names)
    return dict(pairs)


class Hostile(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = scratch("rbs-hostile-")
        cls.cases = make_hostile(os.path.join(cls.tmp, "cases"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def export(self, case, *args):
        code, out, err = rbs("export", case + "/H2.RBF", *args, timeout=BOUND)
        self.assertGreaterEqual(code, 0, "ended by signal %d: %s" % (-code, err))
        return code, out, err

    def test_the_table_has_every_case_written(self):
        made = {name for name, arrange, _ in CASES if arrange is None}
        self.assertEqual(set(os.listdir(self.cases)), made)

    def test_every_case_ends_in_a_complete_export_or_its_error(self):
        for name, arrange, expected in CASES:
            with self.subTest(case=name):
                if name in NOT_ON_WINDOWS and ARGS.rbs.endswith(".exe"):
                    self.skipTest(NOT_ON_WINDOWS[name])
                case = os.path.join(self.cases, name)
                if arrange is not None:
                    case = os.path.join(self.tmp, "arranged", name)
                    shutil.copytree(os.path.join(self.cases, "intact"), case)
                    arrange(case)
                if isinstance(expected, Ok):
                    self.complete(case, expected)
                else:
                    self.failed(case, expected)

    def complete(self, case, expected):
        out = os.path.join(self.tmp, "out", os.path.basename(case))
        code, _, err = self.export(case, "-f", "csv", "-o", out)
        self.assertEqual(code, EXIT["damaged"] if expected.damaged != () else 0, err)
        named = damage_named(self, err)
        if expected.damaged is not ANY:
            self.assertEqual(named, set(expected.damaged), err)
        files = sorted(os.listdir(out))
        self.assertEqual(len(files), expected.files, files[:20])
        self.assertTrue(all(f.endswith(".csv") and not f.startswith(".") for f in files), files)
        rows, widths = {}, {}
        for f in files:
            with open(os.path.join(out, f), newline="", encoding="utf-8") as text:
                raw = text.read()
            self.assertTrue(raw.endswith("\r\n"), f)  # every file has its header line at least
            lines = list(csv.reader(io.StringIO(raw, newline="")))
            self.assertTrue(all(len(line) == len(lines[0]) for line in lines), f)
            stem = f[:-len(".csv")]
            rows[stem], widths[stem] = len(lines) - 1, len(lines[0])
            if stem in expected.columns:
                self.assertEqual(widths[stem], expected.columns[stem], f)
        for stem, count in expected.rows.items():
            self.assertEqual(rows.get(stem), count, stem)
        shutil.rmtree(out)

        # One JSON document, with the same tables and rows, no name twice in any object.
        code, doc, err = self.export(case, "-f", "json")
        self.assertEqual(damage_named(self, err), named, err)
        doc = json.loads(doc, object_pairs_hook=unique_pairs)
        self.assertEqual(sorted(len(records) for records in doc.values()), sorted(rows.values()))
        for table, columns in expected.values.items():
            for column, values in columns.items():
                got = [record[column] for record in doc[table]][:len(values)]
                self.assertEqual(got, values, "%s.%s" % (table, column))

        # An SQL script and SQLite take every table that has columns; the others are reported.
        with_columns = sorted(rows[s] for s in rows if widths[s] > 0)
        without = sum(1 for s in rows if widths[s] == 0)
        code, script, err = self.export(case, "-f", "sql")
        self.assertEqual(damage_named(self, err), named, err)
        self.assertEqual(self.left_out(err), min(without, 20))
        db = sqlite3.connect(":memory:")
        db.executescript(script.decode())
        self.assertEqual(row_counts(db), with_columns)
        db.close()
        if ARGS.sqlite != "1":
            return
        target = os.path.join(self.tmp, "out.sqlite")
        code, _, err = self.export(case, "-f", "sqlite", "-o", target)
        self.assertEqual(damage_named(self, err), named, err)
        self.assertEqual(self.left_out(err), min(without, 20))
        db = sqlite3.connect(target)
        self.assertEqual(row_counts(db), with_columns)
        db.close()
        os.unlink(target)

    def left_out(self, err):
        """The tables reported as left out of SQL."""
        return err.count("no columns, which an SQL table cannot have; left out")

    def test_a_looping_chain_ends_its_table_where_it_loops(self):
        for name, tables in LOOPS:
            with self.subTest(case=name):
                code, _, err = rbs("tables", "-v", os.path.join(self.cases, name, "H2.RBF"),
                                   timeout=BOUND)
                self.assertEqual(code, EXIT["damaged"], err)
                loops = [line for line in err.splitlines() if "loops back" in line]
                self.assertEqual(len(loops), len(tables), err)
                for line, table in zip(loops, tables):
                    self.assertTrue(line.startswith("rbs: damage: table " + table), line)
                    self.assertRegex(line, r" at byte \d+; the table ends there$")

    def test_sql_reads_no_row_of_a_looping_chain_twice_nor_past_its_end(self):
        if ARGS.sqlite != "1":
            self.skipTest("built without SQLite")
        db = os.path.join(self.cases, "chain_loops_back", "H2.RBF")
        for sql, rows in LOOP_QUERIES:
            with self.subTest(sql=sql):
                code, out, err = rbs("query", db, sql, timeout=BOUND)
                self.assertEqual(code, EXIT["damaged"], err)
                self.assertEqual(list(csv.reader(io.StringIO(out.decode())))[1:], rows)

    def test_schema_is_what_the_export_loads_into(self):
        for name in ("names_repeated", "names_in_other_case", "names_empty", "columns_0",
                     "rows_0"):
            with self.subTest(case=name):
                case = os.path.join(self.cases, name)
                code, schema, err = rbs("schema", case + "/H2.RBF", timeout=BOUND)
                self.assertEqual(code, 0, err)
                _, script, _ = self.export(case, "-f", "sql")
                from_schema, from_export = sqlite3.connect(":memory:"), sqlite3.connect(":memory:")
                from_schema.executescript(schema.decode())
                from_export.executescript(script.decode())
                self.assertEqual(table_sql(from_schema), table_sql(from_export))

    def failed(self, case, expected):
        out = os.path.join(self.tmp, "out", os.path.basename(case))
        sqlite_target = os.path.join(self.tmp, "failed.sqlite")
        runs = [("-f", "csv", "-o", out), ("-f", "json")]
        if ARGS.sqlite == "1":
            runs.append(("-f", "sqlite", "-o", sqlite_target))
        for args in runs:
            code, stdout, err = self.export(case, *args)
            self.assertEqual(code, EXIT[expected.kind], err)
            lines = err.splitlines()
            self.assertEqual(len(lines), 1, err)
            self.assertTrue(lines[0].startswith("rbs: ") and expected.message in lines[0], err)
            self.assertEqual(stdout, b"")
            self.assertFalse(os.path.exists(out))
            self.assertFalse(os.path.exists(sqlite_target))


def row_counts(db):
    tables = [t for (t,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
    return sorted(db.execute('SELECT count(*) FROM "%s"' % t.replace('"', '""')).fetchone()[0]
                  for t in tables)


def table_sql(db):
    return db.execute("SELECT name, sql FROM sqlite_master ORDER BY name").fetchall()


def damage_named(test, err):
    """The tables stderr names as damaged; it holds nothing but warnings and damage, and ends
    with the damage summary when there is damage."""
    named = set()
    lines = err.splitlines()
    for line in lines:
        if line.startswith("rbs: damage: table "):
            named.add(line[len("rbs: damage: table "):].split(": ")[0])
        elif not line.startswith("rbs: warning: "):
            test.assertTrue(named and line is lines[-1] and "damage in " in line, err)
    test.assertNotIn(NBSP, err)
    return named
