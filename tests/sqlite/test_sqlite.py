#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""SQL over R:BASE tables: the SQLite extension rbs.so through the sqlite3 shell and
Python's sqlite3 module, and the rbs query command.

The oracle is the export: `rbs export --format sqlite` writes the same tables into a SQLite
file, whose rowids run from 1 in the tables' order, so every query gives the same answer on
the virtual tables as on that file; `rbs query` writes what `rbs export` writes for the same
rows. The databases are the writer's: rbs_testdb (every kind of value, the bad ones
included), the sample, and a bench database big enough that an OFFSET lies deep inside.
"""
import csv
import io
import json
import os
import re
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest

from fixtures import ARGS, make_awk, mkdb, scratch


def run(*args, input=None, check=False, env=None):
    p = subprocess.run(list(args), capture_output=True, input=input, timeout=300, env=env)
    if check and p.returncode != 0:
        raise AssertionError("%s failed (%d): %s" % (args, p.returncode, p.stderr.decode()))
    return p.returncode, p.stdout.decode(), p.stderr.decode()


# The exit code of what reads all of a database: awk (rbs_testdb) holds a money value that is
# not a packed decimal and dates outside the years 1 to 9999, and cut is cut short: theirs
# are complete with damage.
DAMAGED = {"awk": 11, "cut": 11}


def rbs(*args, input=None):
    return run(ARGS.rbs, *args, input=input)


def quote(text):
    return "'" + text.replace("'", "''") + "'"


def ident(name):
    return '"' + name.replace('"', '""') + '"'


def host_env(**extra):
    """The environment of the programs the extension is loaded into: a sanitizer build's
    run time goes first (its leak check off: the host's own allocations are not ours)."""
    if not ARGS.preload:
        return dict(os.environ, **extra) if extra else None
    env = dict(os.environ, LD_PRELOAD=ARGS.preload, **extra)
    env["ASAN_OPTIONS"] = ":".join(filter(None, [env.get("ASAN_OPTIONS", ""), "detect_leaks=0"]))
    return env


def python_with_extensions():
    """An interpreter whose sqlite3 module can load extensions (Debian's can; a Python built
    without SQLITE_ENABLE_LOAD_EXTENSION cannot), or None."""
    for python in (sys.executable, "/usr/bin/python3"):
        probe = "import sqlite3; sqlite3.connect(':memory:').enable_load_extension"
        if python and os.path.exists(python) and run(python, "-c", probe)[0] == 0:
            return python
    return None


class Fixture(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = scratch("rbs-sqlite-")
        cls.dbs = {}
        awk = os.path.join(cls.tmp, "awk")
        cls.dbs["awk"] = make_awk(awk)
        cls.dbs["sample"] = mkdb("sample", os.path.join(cls.tmp, "sample"))
        cls.dbs["bench"] = mkdb("bench", os.path.join(cls.tmp, "bench"), rows=140000)
        cls.exports = {}

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp, ignore_errors=True)

    def exported(self, name, *options, warnings=False):
        """The database's --format sqlite export with these value options (and what it
        reported on stderr)."""
        key = (name,) + options
        if key not in self.exports:
            path = os.path.join(self.tmp, "export-%d.sqlite" % len(self.exports))
            code, _, err = rbs("export", self.dbs[name], "-f", "sqlite", "-o", path, *options)
            self.assertEqual(code, DAMAGED.get(name, 0), err)
            self.exports[key] = (path, err)
        return self.exports[key] if warnings else self.exports[key][0]

    def tables(self, name):
        code, out, err = rbs("tables", self.dbs[name], "--json")
        self.assertEqual(code, 0 if name != "cut" else DAMAGED[name], err)
        return json.loads(out)

    def shell(self, sql, db=":memory:", load=True, env=None):
        """Runs the sqlite3 shell (with these variables in its environment); returns (exit
        code, stdout, stderr)."""
        script = (".load %s\n" % ARGS.extension if load else "") + ".mode quote\n" + sql + "\n"
        return run("sqlite3", "-bail", db, input=script.encode(),
                   env=host_env(**(env or {})) if load else None)

    def shell_ok(self, sql, db=":memory:", load=True, warnings=""):
        """stdout of a run that must succeed; every line it writes on stderr must be one of
        `warnings` (the export's reports of the same values)."""
        code, out, err = self.shell(sql, db, load)
        self.assertEqual(code, 0, err)
        for line in err.splitlines():
            # The module's damage lines name the data file and schema after the export's words.
            named = re.match(r"(rbs: damage: .*) \(in (.+RBF), schema (\S+)\)$", line)
            self.assertIn(named.group(1) if named else line, warnings.splitlines())
        return out


class Shell(Fixture):
    def setUp(self):
        if ARGS.no_load:
            self.skipTest(ARGS.no_load)

    def attach_sql(self, name, *options):
        words = [quote(self.dbs[name])] + [quote(o) for o in options]
        return "SELECT rbs_attach(%s);" % ", ".join(words)

    def test_every_table_and_value_as_the_sqlite_export(self):
        # typeof() too: integers, reals, text and nulls exactly where the export has them.
        for name, export_options, module_options in [
                ("awk", (), ()),
                ("sample", (), ()),
                ("awk", ("--dates", "raw", "--currency-digits", "4"), ("dates=raw", "currency_digits=4")),
                ("sample", ("--date-format", "%d.%m.%Y", "--encoding", "CP850"),
                 ("date_format=%d.%m.%Y", "encoding=CP850"))]:
            exported, warnings = self.exported(name, *export_options, warnings=True)
            for t in self.tables(name):
                if not t["columns"]:
                    continue
                with self.subTest(db=name, table=t["name"], options=module_options):
                    columns = json.loads(run("sqlite3", "-json", exported, "SELECT name FROM "
                                             "pragma_table_info(%s)" % quote(t["name"]))[1])
                    select = "SELECT rowid, %s FROM %%s ORDER BY rowid;" % ", ".join(
                        "%s, typeof(%s)" % (ident(c["name"]), ident(c["name"])) for c in columns)
                    want = self.shell_ok(select % ident(t["name"]), exported, load=False)
                    create = "CREATE VIRTUAL TABLE t USING rbs(%s);" % ", ".join(
                        [quote(self.dbs[name]), quote(t["name"])] + list(module_options))
                    got = self.shell_ok(create + select % "t", warnings=warnings)
                    self.assertEqual(got, want)

    def test_declared_types_are_the_schema_commands(self):
        # Each table's columns, names and declared types, as SQLite reads them from the
        # schema command's CREATE TABLE statements.
        info = ("SELECT s.name, p.* FROM sqlite_schema s, pragma_table_info(s.name) p "
                "ORDER BY s.rowid, p.cid;")
        for options, module_options in [((), ()), (("--dates", "raw"), ("dates=raw",)),
                                        (("--date-format", "%Y"), ("date_format=%Y",))]:
            with self.subTest(options=options):
                code, schema, err = rbs("schema", self.dbs["awk"], "--dialect", "sqlite", *options)
                self.assertEqual(code, 0, err)
                want = self.shell_ok(schema + info, load=False)
                got = self.shell_ok(self.attach_sql("awk", *module_options) + "\n" + info)
                self.assertEqual(got.split("\n", 1)[1], want)
                self.assertGreater(want.count("\n"), 5)

    # (database, SQL, the plan's idxNum: the bounds the table applies, 64 for no column used)
    QUERIES = [
        ("sample", "SELECT c.NAME, o.ORDERID, o.TOTAL FROM CUSTOMER c "
                   "JOIN ORDERS o ON o.CUSTID = c.CUSTID ORDER BY o.ORDERID", None),
        ("sample", "SELECT CUSTID, count(*), sum(WEIGHT), max(ORDDATE), min(TOTAL) FROM ORDERS "
                   "GROUP BY CUSTID ORDER BY 1", None),
        ("sample", "SELECT NAME, rank() OVER (ORDER BY BALANCE DESC) FROM CUSTOMER ORDER BY 2, 1",
         None),
        ("sample", "SELECT a.CUSTID, b.CUSTID FROM CUSTOMER a JOIN CUSTOMER b "
                   "ON a.CUSTID < b.CUSTID ORDER BY 1, 2", None),
        ("bench", "SELECT count(*), sum(length(REMARK)), max(NAME) FROM BENCH001", 0),
        ("bench", "SELECT rowid, * FROM BENCH001 LIMIT 3 OFFSET 60000", 32),
        ("bench", "SELECT rowid, * FROM BENCH002 ORDER BY rowid LIMIT 2 OFFSET 65533", 32),
        ("bench", "SELECT rowid, * FROM BENCH002 LIMIT 2 OFFSET 70000", 32),
        ("bench", "SELECT rowid FROM BENCH001 WHERE ID > 1000 LIMIT 2 OFFSET 5", 0),
        ("bench", "SELECT rowid, ID FROM BENCH001 WHERE rowid > 65000 LIMIT 2 OFFSET 500", 38),
        ("bench", "SELECT rowid, ID FROM BENCH001 ORDER BY ID DESC LIMIT 2 OFFSET 3", 0),
        ("bench", "SELECT rowid, * FROM BENCH003 WHERE rowid = 9000", 1),
        ("bench", "SELECT rowid FROM BENCH003 WHERE rowid IN (1, 9000, 8999, 0, -1, 99999999)", 65),
        ("bench", "SELECT count(*) FROM BENCH003 WHERE rowid BETWEEN 100 AND 2099", 74),
        ("bench", "SELECT rowid FROM BENCH001 WHERE rowid > 2.5 AND rowid <= 6.5", 78),
        ("bench", "SELECT rowid FROM BENCH001 WHERE rowid >= 65533.5 OR rowid < 1.5 ORDER BY 1",
         None),
        ("bench", "SELECT count(*) FROM BENCH001 WHERE rowid = 3.5 OR rowid = NULL OR rowid = 'x'",
         None),
        ("bench", "SELECT count(*) FROM BENCH001 WHERE rowid < 'x'", 88),
        ("bench", "SELECT rowid FROM BENCH001 "
                  "WHERE rowid > 9223372036854775806 OR rowid < -9223372036854775807", None),
        ("bench", "SELECT count(*) FROM BENCH003 a JOIN BENCH003 b ON b.rowid = a.rowid + 1", None),
    ]

    def test_queries_answer_as_on_the_export(self):
        # Joins, aggregates, window functions, rowid lookups and ranges, LIMIT/OFFSET deep into
        # a table of 65534 rows, self-joins (two cursors on a table): each in a session of its
        # own, where the table is read from its start, and all in one session of each
        # database, where later reads start at the places earlier ones kept.
        for database in ("sample", "bench"):
            self.answer_as_on_the_export(
                database, [sql + ";" for name, sql, _ in self.QUERIES if name == database])

    def answer_as_on_the_export(self, database, queries):
        """Each query in a session of its own, then all in one, where later reads start at
        the places earlier ones kept: the same answers as over the export."""
        for sql in queries:
            with self.subTest(sql=sql):
                want = self.shell_ok(sql, self.exported(database), load=False)
                got = self.shell_ok(self.attach_sql(database) + "\n" + sql)
                self.assertEqual(got.split("\n", 1)[1], want)
        with self.subTest(session=database):
            want = self.shell_ok("\n".join(queries), self.exported(database), load=False)
            got = self.shell_ok(self.attach_sql(database) + "\n" + "\n".join(queries))
            self.assertEqual(got.split("\n", 1)[1], want)

    # LIMIT and OFFSET in every shape SQLite hands them to a table in, on tables of 6, 7 and
    # 4 rows (and 65534, 65534 and 8932), where offsets cross from one table into the next.
    ALL = ("SELECT 'c', CUSTID FROM CUSTOMER UNION ALL SELECT 'o', ORDERID FROM ORDERS "
           "UNION ALL SELECT 'p', PRODID FROM PRODUCT")
    LIMITS = [
        ("sample", ALL + " LIMIT 4 OFFSET 5"),
        ("sample", ALL + " LIMIT 20 OFFSET 13"),
        ("sample", ALL + " LIMIT 3 OFFSET 100"),
        ("sample", ALL + " ORDER BY 2 DESC LIMIT 3 OFFSET 5"),
        ("sample", "SELECT count(*) FROM (%s LIMIT 5 OFFSET 6)" % ALL),
        ("sample", "SELECT CUSTID FROM CUSTOMER UNION SELECT CUSTID FROM ORDERS LIMIT 3 OFFSET 4"),
        ("sample", "SELECT CUSTID FROM ORDERS EXCEPT SELECT CUSTID FROM CUSTOMER WHERE rowid < 3 "
                   "LIMIT 2 OFFSET 1"),
        ("sample", "SELECT CUSTID FROM ORDERS INTERSECT SELECT CUSTID FROM CUSTOMER "
                   "LIMIT 2 OFFSET 1"),
        ("sample", "CREATE TEMP VIEW everything AS %s; SELECT * FROM everything LIMIT 3 OFFSET 12;"
                   " SELECT count(*) FROM everything LIMIT 1 OFFSET 0" % ALL),
        ("sample", "WITH t AS (%s) SELECT * FROM t LIMIT 3 OFFSET 11" % ALL),
        ("sample", "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3) "
                   "SELECT i, CUSTID FROM n, CUSTOMER LIMIT 4 OFFSET 7"),
        ("sample", "SELECT * FROM (SELECT rowid, CUSTID FROM CUSTOMER LIMIT 4 OFFSET 1) "
                   "LIMIT 2 OFFSET 1"),
        ("sample", "SELECT (SELECT CUSTID FROM CUSTOMER LIMIT 1 OFFSET 3), "
                   "(SELECT ORDERID FROM ORDERS LIMIT 1 OFFSET 6)"),
        ("sample", "SELECT c.CUSTID, (SELECT o.ORDERID FROM ORDERS o WHERE o.CUSTID = c.CUSTID "
                   "LIMIT 1 OFFSET 1) FROM CUSTOMER c"),
        ("sample", "SELECT c.NAME, o.ORDERID FROM CUSTOMER c JOIN ORDERS o USING (CUSTID) "
                   "LIMIT 3 OFFSET 2"),
        ("sample", "SELECT CUSTID, NAME FROM CUSTOMER ORDER BY NAME DESC LIMIT 2 OFFSET 3"),
        ("sample", "SELECT rowid, CUSTID FROM CUSTOMER ORDER BY rowid LIMIT 2 OFFSET 3"),
        ("sample", "SELECT rowid, CUSTID FROM CUSTOMER ORDER BY rowid DESC LIMIT 2 OFFSET 3"),
        ("sample", "SELECT CUSTID, count(*) FROM ORDERS GROUP BY CUSTID LIMIT 2 OFFSET 1"),
        ("sample", "SELECT DISTINCT CUSTID FROM ORDERS LIMIT 2 OFFSET 2"),
        ("sample", "SELECT CUSTID, row_number() OVER (), sum(CUSTID) OVER (ORDER BY rowid) "
                   "FROM CUSTOMER LIMIT 2 OFFSET 3"),
        ("sample", "SELECT rowid FROM ORDERS WHERE rowid > 2 LIMIT 2 OFFSET 3"),
        ("sample", "SELECT rowid FROM ORDERS WHERE rowid IN (1, 3, 5, 6, 7) LIMIT 2 OFFSET 1"),
        ("sample", "SELECT rowid FROM ORDERS WHERE CUSTID > 1001 LIMIT 2 OFFSET 1"),
        ("sample", "SELECT rowid FROM ORDERS LIMIT (SELECT 2) OFFSET (SELECT count(*) FROM PRODUCT)"),
        ("sample", "SELECT rowid FROM ORDERS LIMIT -1 OFFSET 6"),
        ("sample", "SELECT rowid FROM ORDERS LIMIT 3 OFFSET -2"),
        ("bench", "SELECT ID FROM BENCH001 UNION ALL SELECT ID FROM BENCH002 LIMIT 3 OFFSET 65533"),
        ("bench", "SELECT count(*) FROM (SELECT ID FROM BENCH001 UNION ALL "
                  "SELECT ID FROM BENCH002 LIMIT 5 OFFSET 65536)"),
        ("bench", "SELECT rowid, ID FROM BENCH003 UNION ALL SELECT rowid, ID FROM BENCH001 "
                  "LIMIT 2 OFFSET 70000"),
    ]

    # Equalities on columns, answered from a copy of the inner table (True: the plan must
    # use it), as SQLite answers them from an automatic index over the export: types that
    # SQLite's affinities make equal, nulls, a collation the copy does not order by.
    JOINS = [
        ("sample", "SELECT c.NAME, o.ORDERID, o.TOTAL FROM CUSTOMER c JOIN ORDERS o "
                   "USING (CUSTID) ORDER BY o.ORDERID", True),
        ("sample", "SELECT a.CUSTID, b.NAME FROM CUSTOMER a JOIN CUSTOMER b USING (CITY) "
                   "ORDER BY 1, 2", True),
        ("sample", "SELECT c.NAME, o.ORDERID FROM CUSTOMER c JOIN ORDERS o "
                   "ON CAST(c.CUSTID AS TEXT) = o.CUSTID ORDER BY 2", True),
        ("sample", "SELECT c.NAME, o.ORDERID FROM ORDERS o JOIN CUSTOMER c "
                   "ON c.CUSTID = o.CUSTID + 0.0 ORDER BY 2", True),
        ("sample", "SELECT o.ORDERID, c.NAME FROM ORDERS o LEFT JOIN CUSTOMER c "
                   "ON c.BALANCE = o.TOTAL ORDER BY 1, 2", True),
        ("sample", "SELECT c.NAME, (SELECT count(*) FROM ORDERS o WHERE o.CUSTID = c.CUSTID), "
                   "EXISTS (SELECT 1 FROM ORDERS o WHERE o.CUSTID = c.CUSTID AND o.TOTAL > 100) "
                   "FROM CUSTOMER c ORDER BY 1", True),
        ("sample", "SELECT a.NAME, b.NAME FROM CUSTOMER a JOIN CUSTOMER b "
                   "ON upper(a.CITY) = b.CITY COLLATE NOCASE ORDER BY 1, 2", False),
        ("sample", "SELECT NAME FROM CUSTOMER WHERE CUSTID IN (SELECT CUSTID FROM ORDERS) "
                   "ORDER BY 1", None),
        ("bench", "SELECT count(*), sum(a.QTY) FROM BENCH001 a JOIN BENCH003 b USING (QTY)", True),
        ("bench", "SELECT count(*) FROM BENCH003 a JOIN BENCH003 b ON a.ID = b.ID", True),
        ("bench", "SELECT a.ID, b.ID, b.NAME FROM BENCH003 a JOIN BENCH001 b ON b.NAME = a.NAME "
                  "ORDER BY 1, 2 LIMIT 5 OFFSET 100", True),
    ]

    def test_joins_answer_as_on_the_export(self):
        for database, sql, copied in self.JOINS:
            with self.subTest(sql=sql):
                want = self.shell_ok(sql + ";", self.exported(database), load=False)
                got = self.shell_ok(self.attach_sql(database) + "\n" + sql + ";")
                self.assertEqual(got.split("\n", 1)[1], want)
                plan = self.shell_ok(self.attach_sql(database) + "\nEXPLAIN QUERY PLAN " + sql
                                     + ";")
                plans = [int(n) for n in re.findall(r"VIRTUAL TABLE INDEX (\d+):", plan)]
                if copied is not None:
                    self.assertEqual(any(n & 128 for n in plans), copied, plan)

    def test_limits_and_offsets_answer_as_on_the_export(self):
        for database in ("sample", "bench"):
            self.answer_as_on_the_export(
                database, [sql + ";" for name, sql in self.LIMITS if name == database])

    def test_the_plan_applies_the_bounds_it_can(self):
        # An OFFSET is the table's only when no other constraint or ordering comes after it.
        for name, sql, plan in self.QUERIES:
            if plan is None:
                continue
            with self.subTest(sql=sql):
                got = self.shell_ok(self.attach_sql(name) + "\nEXPLAIN QUERY PLAN " + sql + ";")
                self.assertIn("VIRTUAL TABLE INDEX %d:" % plan, got)

    def test_a_cut_database_reads_as_its_export(self):
        # A data file cut inside a table: the rows each table gives are the export's.
        cut = os.path.join(self.tmp, "cut")
        os.makedirs(cut, exist_ok=True)
        source = os.path.dirname(self.dbs["bench"])
        for name in os.listdir(source):
            shutil.copy(os.path.join(source, name), cut)
        data = os.path.join(cut, "BENCH2.RBF")
        os.truncate(data, os.path.getsize(data) // 3)
        self.dbs["cut"] = os.path.join(cut, "BENCH")
        exported, warnings = self.exported("cut", warnings=True)
        tables = [t["name"] for t in self.tables("cut") if t["columns"]]
        select = "".join("SELECT '%s', count(*), max(rowid), sum(ID), max(REMARK) FROM %s;\n"
                         % (t, ident(t)) for t in tables)
        want = self.shell_ok(select, exported, load=False)
        got = self.shell_ok(self.attach_sql("cut") + "\n" + select + "SELECT rbs_damaged();",
                            warnings=warnings)
        # rbs_damaged(): the tables its closed cursors met damage in, as many as the export's.
        got, damaged = got.split("\n", 1)[1].rsplit("\n", 2)[:2]
        self.assertEqual(got + "\n", want)
        self.assertEqual("damage in %s tables;" % damaged,
                         re.search(r"damage in \d+ tables;", warnings).group(0))
        code, _, err = rbs("query", self.dbs["cut"], " UNION ALL ".join(
            "SELECT max(REMARK) FROM %s" % ident(t) for t in tables))
        self.assertEqual(code, DAMAGED["cut"], err)
        self.assertIn(": damage in %s tables;" % damaged, err)

    def test_writes_are_refused_as_read_only(self):
        for sql in ["INSERT INTO CUSTOMER (CUSTID) VALUES (1)", "UPDATE CUSTOMER SET NAME = 'x'",
                    "DELETE FROM CUSTOMER WHERE CUSTID = 1001"]:
            with self.subTest(sql=sql):
                code, _, err = self.shell(self.attach_sql("sample") + "\n" + sql + ";")
                self.assertNotEqual(code, 0)
                self.assertIn("read-only", err)
        # And the table is still whole.
        count = self.attach_sql("sample") + "\nSELECT count(*) FROM CUSTOMER;"
        self.assertEqual(self.shell_ok(count), "4\n6\n")

    def test_attach_makes_every_table_or_none(self):
        # A name the schema holds already: nothing is made, and the error names the clash.
        for before, schema, clash in [
                ("CREATE TABLE orders (x);", "main", "ORDERS"),
                ("CREATE TEMP VIEW Product AS SELECT 1;", "temp", "PRODUCT"),
                (self.attach_sql("sample") + "\n", "main", "CUSTOMER, ORDERS, PRODUCT, ARCHIVE")]:
            with self.subTest(before=before):
                count = "SELECT count(*) FROM %s.sqlite_schema;\n" % schema
                code, out, err = self.shell(before + count + ".bail off\n" + self.attach_sql(
                    "sample", "schema=" + schema) + "\n" + count)
                self.assertNotEqual(code, 0)
                self.assertIn("%s already holds %s: no table of" % (schema, clash), err)
                before_attach, after_attach = out.splitlines()[-2:]
                self.assertEqual(after_attach, before_attach)

    def test_attach_names_tables_as_the_export_does(self):
        out = self.shell_ok("ATTACH ':memory:' AS a;\n" + self.attach_sql("sample", "schema=a") +
                            "\nSELECT name FROM a.sqlite_schema ORDER BY rowid;")
        want = run("sqlite3", self.exported("sample"),
                   "SELECT quote(name) FROM sqlite_schema ORDER BY rowid")[1]
        self.assertEqual(out, "4\n" + want)

    def test_errors_say_what_is_wrong(self):
        db = quote(self.dbs["sample"])
        create = "CREATE VIRTUAL TABLE t USING rbs(%s);"
        for sql, message in [
                (create % (db + ", 'NOPE'"), "no such table: NOPE"),
                (create % "'/nonexistent/X', 'A'", "/nonexistent/X: no such file"),
                (create % db, "rbs takes the database and a table first"),
                (create % (db + ", 'CUSTOMER', colour=red"), "unknown option 'colour'"),
                (create % (db + ", 'CUSTOMER', currency_digits=17"), "currency_digits: a number from 0 to 16, not '17'"),
                (create % (db + ", 'CUSTOMER', dates=julian"), "dates: iso or raw, not 'julian'"),
                (create % (db + ", 'CUSTOMER', dates=raw, date_format=%Y"), "exclude each other"),
                (create % (db + ", 'CUSTOMER', encoding=NOSUCH"), "NOSUCH"),
                ("SELECT rbs_attach(%s, 'encoding=NOSUCH');" % db, "NOSUCH"),
                ("SELECT rbs_attach(%s, 'schema=nowhere');" % db, "unknown database")]:
            with self.subTest(sql=sql):
                code, _, err = self.shell(sql)
                self.assertNotEqual(code, 0)
                self.assertIn(message, err)

    def stored_schema(self, name, *statements):
        """A SQLite file whose schema holds these CREATE statements, written as its bytes
        would be by anyone: straight into sqlite_schema, no extension loaded."""
        path = os.path.join(self.tmp, name + ".sqlite")
        if os.path.exists(path):
            os.remove(path)
        c = sqlite3.connect(path)
        c.execute("PRAGMA writable_schema = ON")
        for sql in statements:
            kind, table = re.match(r"CREATE (?:VIRTUAL )?(TABLE|VIEW) (\w+)", sql).groups()
            c.execute("INSERT INTO sqlite_schema VALUES (?, ?, ?, 0, ?)",
                      (kind.lower(), table, table, sql))
        c.commit()
        c.close()
        return path

    def test_sql_loads_no_library(self):
        # filter=PATH names a library for the process to load: a library whose constructor
        # leaves a marker is run only where the application allowed SQL to name one.
        marker = os.path.join(self.tmp, "loaded")
        db = quote(self.dbs["sample"])
        create = "CREATE VIRTUAL TABLE v USING rbs(%s, 'CUSTOMER', filter=%s)" % (
            db, quote(ARGS.marker_library))
        stored = self.stored_schema("evil", create)
        allow = {"RBS_SQLITE_ALLOW_FILTER": "1"}
        refused = "SQL may not name a library to load unless the application allows it"
        for sql, path, env, message in [
                (create + ";", ":memory:", {}, refused),
                ("SELECT rbs_attach(%s, 'filter=%s');" % (db, ARGS.marker_library), ":memory:",
                 {}, refused),
                ("SELECT count(*) FROM v;", stored, {}, refused),
                ("SELECT count(*) FROM v;", stored, {"RBS_SQLITE_ALLOW_FILTER": "yes"}, refused),
                # Allowed, the library is loaded (and found not to be a filter).
                ("SELECT count(*) FROM v;", stored, allow, "has no VwGetRtns")]:
            with self.subTest(sql=sql, path=path, env=env):
                if os.path.exists(marker):
                    os.remove(marker)
                code, _, err = self.shell(sql, path, env=dict(env, RBS_TEST_MARKER=marker))
                self.assertNotEqual(code, 0)
                self.assertIn(message, err)
                self.assertEqual(os.path.exists(marker), env == allow, err)
        # The rbs command's SQL names no library either; its --filter is the command's own.
        code, _, err = rbs("query", "--filter", ARGS.filter_library, self.dbs["sample"],
                           "SELECT rbs_attach(%s, 'schema=temp', 'filter=%s')"
                           % (db, ARGS.marker_library))
        self.assertEqual(code, 2, err)
        self.assertIn(refused, err)

    def test_views_in_a_stored_schema_follow_trusted_schema(self):
        # A table whose SQL named its library is direct-only; any other is refused in the
        # views of a schema only where that schema is not trusted.
        db = quote(self.dbs["sample"])
        plain = self.stored_schema(
            "plain", "CREATE VIRTUAL TABLE v USING rbs(%s, 'CUSTOMER')" % db,
            "CREATE VIEW w AS SELECT CUSTID FROM v")
        named = self.stored_schema(
            "named", "CREATE VIRTUAL TABLE v USING rbs(%s, 'CUSTOMER', filter=%s)"
            % (db, quote(ARGS.filter_library)), "CREATE VIEW w AS SELECT CUSTID FROM v")
        allow = {"RBS_SQLITE_ALLOW_FILTER": "1"}
        for path, pragma, env, works in [
                (plain, "", {}, True), (plain, "PRAGMA trusted_schema = OFF;", {}, False),
                (named, "", allow, False)]:
            with self.subTest(path=path, pragma=pragma):
                code, out, err = self.shell(pragma + "SELECT count(*) FROM v;", path, env=env)
                self.assertEqual((code, out), (0, "6\n"), err)
                code, out, err = self.shell(pragma + "SELECT count(*) FROM w;", path, env=env)
                if works:
                    self.assertEqual((code, out), (0, "6\n"), err)
                else:
                    self.assertNotEqual(code, 0)
                    self.assertIn("unsafe use of virtual table", err)

    def test_python_sqlite3_loads_it(self):
        python = python_with_extensions()
        if python is None:
            self.skipTest("no Python here whose sqlite3 module loads extensions")
        program = """
import json, sqlite3, sys
c = sqlite3.connect(":memory:")
c.enable_load_extension(True)
c.load_extension(sys.argv[1])
c.execute("SELECT rbs_attach(?)", (sys.argv[2],))
rows = c.execute("SELECT rowid, * FROM ORDERS ORDER BY rowid").fetchall()
try:
    c.execute("DELETE FROM ORDERS")
    refused = None
except sqlite3.Error as e:
    refused = e.sqlite_errorname
print(json.dumps({"rows": rows, "refused": refused}))
"""
        code, out, err = run(python, "-c", program, ARGS.extension, self.dbs["sample"],
                             env=host_env())
        self.assertEqual(code, 0, err)
        got = json.loads(out)
        self.assertEqual(got["refused"], "SQLITE_READONLY")
        code, want, err = run("sqlite3", "-json", self.exported("sample"),
                              "SELECT rowid, * FROM ORDERS ORDER BY rowid")
        self.assertEqual(got["rows"], [list(r.values()) for r in json.loads(want)])


class Query(Fixture):
    FORMATS = [("csv", ()), ("jsonl", ()), ("csv", ("--dates", "raw", "--currency-digits", "4")),
               ("sql", ("--dialect", "postgres")), ("csv", ("--null", "NULL", "--delimiter", ";"))]

    def assert_query_ends(self, code, err, want_code):
        """A query ends as the export of the same rows does: with the damage code when its
        cursors met damage, which they name on stderr as the export does."""
        self.assertEqual(code, want_code, err)
        if want_code:
            self.assertIn("rbs: damage: table MY TABLE: ", err)

    def like_export(self, name, table, fmt, options, want_code=0):
        """rbs query of the whole table, and what rbs export writes of it (both ending with
        want_code)."""
        code, got, err = rbs("query", self.dbs[name], "SELECT * FROM " + ident(table["name"]),
                             "-f", fmt, *options)
        self.assert_query_ends(code, err, want_code)
        code, want, err = rbs("export", self.dbs[name], table["name"], "-f", fmt, *options)
        self.assertEqual(code, want_code, err)
        if fmt == "sql":  # the result table is called query
            want = re.sub("(TABLE |EXISTS |INTO )" + re.escape(ident(table["name"])),
                          lambda m: m.group(1) + '"query"', want)
        return got, want

    def test_query_writes_what_export_writes(self):
        # Every table and value kind; csv, jsonl and sql byte for byte, json record for record.
        for name in ["awk", "sample"]:
            for t in self.tables(name):
                if not t["columns"]:
                    continue
                # MY TABLE holds the damage of awk: a bad money value and far dates.
                want_code = DAMAGED.get(name, 0) if t["name"] == "MY TABLE" else 0
                for fmt, options in self.FORMATS:
                    with self.subTest(db=name, table=t["name"], format=fmt, options=options):
                        got, want = self.like_export(name, t, fmt, options, want_code)
                        self.assertEqual(got, want)
                with self.subTest(db=name, table=t["name"], format="json"):
                    sql = "SELECT * FROM " + ident(t["name"])
                    code, got, err = rbs("query", self.dbs[name], sql, "-f", "json")
                    self.assert_query_ends(code, err, want_code)
                    code, want, err = rbs("export", self.dbs[name], t["name"], "-f", "json")
                    self.assertEqual(json.loads(got), json.loads(want)[t["name"]])

    def test_join_of_two_databases(self):
        copy = os.path.join(self.tmp, "copy")
        shutil.copytree(os.path.dirname(self.dbs["sample"]), copy, dirs_exist_ok=True)
        sql = ("SELECT c.NAME, o.ORDERID, o.TOTAL FROM a.CUSTOMER c JOIN b.ORDERS o USING (CUSTID) "
               "ORDER BY o.ORDERID")
        code, out, err = rbs("query", "a=" + self.dbs["sample"],
                             "b=" + os.path.join(copy, "SAMPLE2.RBF"), sql)
        self.assertEqual(code, 0, err)
        want = run("sqlite3", "-csv", "-header", self.exported("sample"),
                   sql.replace("a.", "").replace("b.", ""))[1]
        self.assertEqual(list(csv.reader(io.StringIO(out))), list(csv.reader(io.StringIO(want))))
        self.assertEqual(out.count("\r\n"), 7)
        # Without names: each database's own name, made unique.
        code, out, err = rbs("query", self.dbs["sample"], os.path.join(copy, "SAMPLE"),
                             "SELECT count(*) FROM SAMPLE.CUSTOMER "
                             "JOIN SAMPLE_2.ORDERS USING (CUSTID)")
        self.assertEqual((code, out), (0, "count(*)\r\n6\r\n"), err)

    def test_sql_from_a_file_or_standard_input(self):
        script = os.path.join(self.tmp, "q.sql")
        with open(script, "w") as f:
            f.write("-- totals\nCREATE TEMP VIEW big AS SELECT * FROM ORDERS WHERE CUSTID = 1001;\n"
                    "SELECT ORDERID, TOTAL FROM big ORDER BY ORDERID;\n")
        want = "ORDERID,TOTAL\r\n50001,123.45\r\n50006,1000000.00\r\n"
        self.assertEqual(rbs("query", self.dbs["sample"], "-i", script)[:2], (0, want))
        with open(script, "rb") as f:
            self.assertEqual(rbs("query", self.dbs["sample"], "-", input=f.read())[:2], (0, want))

    def test_output_file(self):
        out = os.path.join(self.tmp, "q.json")
        code, _, err = rbs("query", self.dbs["sample"], "SELECT CUSTID FROM CUSTOMER LIMIT 2",
                           "-f", "json", "-o", out)
        self.assertEqual(code, 0, err)
        with open(out) as f:
            self.assertEqual(json.load(f), [{"CUSTID": 1001}, {"CUSTID": 1002}])
        code, _, err = rbs("query", self.dbs["sample"], "SELECT 1", "-o", out)
        self.assertEqual(code, 7, err)

    def test_schema_names_are_the_users(self):
        # A name given is used as given or refused; -v says which schema is which data file.
        sample = self.dbs["sample"]
        copy = os.path.join(self.tmp, "named")
        shutil.copytree(os.path.dirname(sample), copy, dirs_exist_ok=True)
        other = os.path.join(copy, "SAMPLE")
        data = lambda db: db + "2.RBF"
        schemas = "SELECT group_concat(name, ' ') FROM pragma_database_list"
        for args, code, out, err in [
                (("a=" + sample, "A=" + other, schemas), 2, "", "the schema A is named twice"),
                (("temp=" + sample, schemas), 2, "", "temp is SQLite's schema"),
                (("main=" + sample, other, schemas), 0, "main SAMPLE",
                 "rbs: schema main: %s\nrbs: schema SAMPLE: %s\n" % (data(sample), data(other))),
                (("SAMPLE=" + other, sample, schemas), 0, "main SAMPLE SAMPLE_2",
                 "rbs: schema SAMPLE: %s\nrbs: schema SAMPLE_2: %s\n" % (data(other), data(sample))),
                (('x"y=' + sample, 'SELECT count(*) FROM "x""y".CUSTOMER'), 0, "6",
                 'rbs: schema x"y: %s\n' % data(sample))]:
            with self.subTest(args=args):
                got, stdout, stderr = rbs("query", "-v", *args)
                self.assertEqual(got, code, stderr)
                if code == 0:
                    self.assertEqual(stdout.split("\r\n")[1].strip('"'), out)
                    self.assertEqual(stderr, err)
                else:
                    self.assertIn(err, stderr)

    def test_a_signal_stops_the_query(self):
        # A statement that never ends, rereading a table: SIGINT or SIGTERM ends it with 130 and
        # leaves no output behind (the signal is sent once the output's temporary exists, so
        # the statement is running; the time allowed only bounds a hang).
        endless = ("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n) "
                   "SELECT count(*) FROM n, CUSTOMER c, ORDERS o WHERE o.ORDERID > c.CUSTID")
        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(signal=sig):
                folder = tempfile.mkdtemp(dir=self.tmp)
                p = subprocess.Popen([ARGS.rbs, "query", self.dbs["sample"], endless, "-o",
                                      os.path.join(folder, "q.csv")], stderr=subprocess.PIPE)
                try:
                    for _ in range(3000):
                        if os.listdir(folder) or p.poll() is not None:
                            break
                        time.sleep(0.01)
                    self.assertIsNone(p.poll(), "the query ended by itself")
                    time.sleep(0.2)
                    p.send_signal(sig)
                    _, err = p.communicate(timeout=30)
                finally:
                    p.kill()
                    p.wait()
                self.assertEqual(p.returncode, 130, err)
                self.assertIn(b"interrupted", err)
                self.assertEqual(os.listdir(folder), [])

    def test_failures_and_their_exit_codes(self):
        for args, code, message in [
                (("/nonexistent/DB", "SELECT 1"), 3, "no such file"),
                ((self.dbs["sample"], "SELECT * FROM NOPE"), 2, "no such table: NOPE"),
                ((self.dbs["sample"], "DELETE FROM ORDERS"), 2, "read-only"),
                ((self.dbs["sample"], "SELECT 1; SELECT 2"), 2, "only one statement may return"),
                ((self.dbs["sample"],), 2, "the SQL"),
                ((self.dbs["sample"], "SELECT 1", "-i", "/nonexistent.sql"), 2, "cannot read")]:
            with self.subTest(args=args):
                got, _, err = rbs("query", *args)
                self.assertEqual(got, code, err)
                self.assertIn(message, err)
