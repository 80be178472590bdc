#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Exports of the LOADS database (rbs_testdb) loaded by the clients people load them with.

One table of cases: the rbs command, the client that loads its output, a query, and what the
query must give. The clients are the real ones: sqlite3 with -bail (and without, for a
script loaded twice); psql with ON_ERROR_STOP=1 (and without), scripts and \\copy, against
a PostgreSQL 15 server started here, into UTF8 and LATIN1 databases; mariadb against a
MariaDB server started here with a latin1 server default, each script under five sql_modes.
Both servers listen only on a Unix socket in a private directory and are stopped at the end.
A server that cannot be started skips its cases, with the reason.
"""
import atexit
import hashlib
import os
import shutil
import signal
import struct
import subprocess
import tempfile
import time
import unittest

import test_command
from fixtures import ARGS, rbs

# What LOADS holds (make_testdb.cpp), for the expectations.
MEMO = {1: "x\r\n" * 600, 2: "a\0" * 600 + "\r"}
SINGLES = [struct.unpack("<f", struct.pack("<f", f))[0]  # REALS.R by ID
           for f in (3.4028234663852886e38, -3.4028234663852886e38, 0.1, -0.0, 1e-45)]
ENC = "1|Hans Müller\n2|Müller\\ß\n"
MODES = ["", "ANSI", "TRADITIONAL", "NO_BACKSLASH_ESCAPES,STRICT_ALL_TABLES",
         "STRICT_TRANS_TABLES,ERROR_FOR_DIVISION_BY_ZERO,NO_AUTO_CREATE_USER,NO_ENGINE_SUBSTITUTION"]


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def singles(output):
    """The numbers of a query's output as float32 (SQLite and MariaDB store a negative zero
    as 0, which equals it)."""
    return [struct.unpack("<f", struct.pack("<f", float(word)))[0] for word in output.split()]


def memo_rows(keeps_nul):
    """ID|md5 lines of MEMO, as a client has it that keeps NULs or (postgres) cannot."""
    return "".join("%d|%s\n" % (i, md5(t if keeps_nul else t.replace("\0", "")))
                   for i, t in MEMO.items())


# Each case: a name, the rbs export arguments after the database, the client, the query and
# what it must give (its output, or a function of that). The export is a script the client
# loads once per exit status in "loaded" (default [0]), each load ending in it; for
# "sqlite-file" the SQLite database itself; for "copy" a CSV that psql's \copy reads, with
# the "copy" options, into the table that "rbs schema" makes.
CASES = [
    # CR and NUL by the hundred in one value: sqlite's expression depth is not exceeded.
    dict(name="memo", rbs=["MEMO", "-f", "sql"], client="sqlite",
         query="SELECT ID, hex(MEMO) FROM MEMO ORDER BY ID",
         want="".join("%d|%s\n" % (i, t.encode().hex().upper()) for i, t in MEMO.items())),
    dict(name="memo", rbs=["MEMO", "-f", "sql", "--dialect", "postgres"], client="postgres",
         query='SELECT "ID", md5("MEMO") FROM "MEMO" ORDER BY 1', want=memo_rows(False)),
    dict(name="memo", rbs=["MEMO", "-f", "sql", "--dialect", "mysql"], client="mariadb",
         query="SELECT ID, MD5(MEMO) FROM MEMO ORDER BY 1", want=memo_rows(True)),
    # The largest single and its kin go in everywhere and read back as the same single.
    *[dict(name="reals", rbs=["REALS", "-f", "sql", "--dialect", dialect], client=client,
           query=query, want=lambda out: singles(out) == SINGLES)
      for dialect, client, query in [
          ("sqlite", "sqlite", "SELECT R FROM REALS ORDER BY ID"),
          ("postgres", "postgres", 'SELECT "R" FROM "REALS" ORDER BY "ID"'),
          ("mysql", "mariadb", "SELECT R FROM REALS ORDER BY ID")]],
    # One reading of a real: the shortest text's number, in the sqlite file as in the script.
    dict(name="real 0.1", rbs=["REALS", "-f", "sqlite"], client="sqlite-file",
         query="SELECT R = 0.1, D = 0.1 FROM REALS WHERE ID = 3", want="1|1\n"),
    dict(name="real 0.1", rbs=["REALS", "-f", "sql"], client="sqlite",
         query="SELECT R = 0.1 FROM REALS WHERE ID = 3", want="1\n"),
    # A negative zero, where the server keeps one.
    dict(name="-0", rbs=["REALS", "-f", "sql", "--dialect", "postgres"], client="postgres",
         query='SELECT "R"::text, "D"::text FROM "REALS" WHERE "ID" = 4', want="-0|-0\n"),
    # Names that MariaDB takes for one: made unique under case folding.
    dict(name="names", rbs=["NAMES", "-f", "sql", "--dialect", "mysql"], client="mariadb",
         query="SELECT GROUP_CONCAT(COLUMN_NAME ORDER BY ORDINAL_POSITION) FROM "
               "information_schema.COLUMNS WHERE TABLE_SCHEMA = DATABASE()",
         want="ü,Ü_2,σ,Σ_2\n"),
    # --null: a value that reads as the null text is quoted, so \copy keeps it.
    dict(name="--null NULL", rbs=["NULLS", "-f", "csv", "--null", "NULL"], client="copy",
         copy="NULL 'NULL'", query='SELECT "ID", coalesce("T", \'(null)\') FROM "NULLS" ORDER BY 1',
         want="0|NULL\n1|(null)\n2|\n3|x,y\n"),
    dict(name="--null 0", rbs=["NULLS", "-f", "csv", "--null", "0"], client="copy",
         copy="NULL '0'", query='SELECT count("ID") FROM "NULLS"', want="4\n"),
    # --drop-nul: text PostgreSQL cannot hold without it (\copy refuses a NUL).
    dict(name="--drop-nul", rbs=["MEMO", "-f", "csv", "--drop-nul"], client="copy",
         copy="ENCODING 'UTF8'", query='SELECT "ID", md5("MEMO") FROM "MEMO" ORDER BY 1',
         want=memo_rows(False)),
    # Dates outside the years 1 to 9999 go out as null, so the DATE column takes the rest
    # (the export ends with the damage code, having named them); --dates raw keeps numbers.
    *[dict(name="far dates", rbs=["DATES", "-f", fmt, *dialect], client=client, exit=11,
           query=query, want="1|2000-01-01\n2|null\n3|null\n", copy="ENCODING 'UTF8'")
      for fmt, dialect, client, query in [
          ("csv", [], "copy", 'SELECT "ID", coalesce("D"::text, \'null\') FROM "DATES" ORDER BY 1'),
          ("sql", ["--dialect", "postgres"], "postgres",
           'SELECT "ID", coalesce("D"::text, \'null\') FROM "DATES" ORDER BY 1'),
          ("sql", ["--dialect", "mysql"], "mariadb",
           "SELECT ID, coalesce(CAST(D AS CHAR), 'null') FROM DATES ORDER BY 1")]],
    dict(name="far dates raw", rbs=["DATES", "-f", "sql", "--dates", "raw"], client="sqlite",
         query="SELECT ID, D FROM DATES ORDER BY 1", want="1|2451545\n2|5373485\n3|1\n"),
    # Encodings: the script says what it is, whatever the database's or server's default.
    dict(name="latin1", rbs=["ENC", "-f", "sql", "--dialect", "postgres"],
         client="postgres-latin1", query='SELECT "ID", "NAME" FROM "ENC" ORDER BY 1', want=ENC),
    dict(name="latin1", rbs=["ENC", "BOX", "-f", "sql", "--dialect", "mysql"], client="mariadb",
         query="SELECT ID, NAME FROM ENC UNION ALL SELECT ID, T FROM BOX",
         want=ENC + "1|░▒▓ ½\n"),
    # Run again: a table that exists stops its load and none of its rows are committed,
    # whether the client stops at the error or goes on; --drop replaces the table;
    # --if-not-exists adds the rows to it.
    *[dict(name="again", rbs=["NULLS", "-f", "sql", "--dialect", dialect, *flags], client=client,
           loaded=loaded, query=query, want=want)
      for dialect, query in [
          ("sqlite", "SELECT count(*), (SELECT count(*) FROM sqlite_master) FROM NULLS"),
          ("postgres", 'SELECT count(*) FROM "NULLS"'), ("mysql", "SELECT count(*) FROM NULLS")]
      for client, flags, loaded, want in {
          "sqlite": [("sqlite", [], [0, 1], "4|1\n"), ("sqlite-continue", [], [0, 1], "4|1\n"),
                     ("sqlite", ["--drop"], [0, 0], "4|1\n"),
                     ("sqlite", ["--if-not-exists"], [0, 0], "8|1\n")],
          "postgres": [("postgres", [], [0, 3], "4\n"), ("postgres-continue", [], [0, 0], "4\n"),
                       ("postgres", ["--drop"], [0, 0], "4\n")],
          "mysql": [("mariadb", [], [0, 1], "4\n"), ("mariadb", ["--drop"], [0, 0], "4\n"),
                    ("mariadb", ["--if-not-exists"], [0, 0], "8\n")]}[dialect]],
]


def run(*args, input=None, env=None):
    return subprocess.run(args, input=input, capture_output=True, env=env)


class Sqlite:
    """The sqlite3 shell, which stops at the first error with -bail and goes on without."""

    skipped = None

    def __init__(self, root, bail=True):
        self.root = root
        self.bail = ["-bail"] if bail else []
        self.databases = 0

    def fresh(self, **_):
        self.databases += 1
        return os.path.join(self.root, "load%s%d.db" % ("".join(self.bail), self.databases))

    def load(self, db, script):
        return run("sqlite3", *self.bail, db, input=script)

    def query(self, db, sql):
        return run("sqlite3", "-bail", db, sql)

    def stop(self):
        pass


class Server:
    """A database server in a private directory, on a Unix socket only."""

    skipped = None  # why the server cannot be started

    def __init__(self):
        # Not under the test's own directory, which the server's user may not enter.
        self.dir = tempfile.mkdtemp(prefix="rbs-" + self.prefix)
        self.process = None
        self.databases = 0
        try:
            self.start()
        except (OSError, subprocess.SubprocessError, RuntimeError) as e:
            said = getattr(e, "stderr", None) or b""
            self.skipped = "%s cannot be started: %s %s" % (type(self).__name__, e,
                                                            said.decode(errors="replace"))
            self.stop()

    def wait(self, ready):
        deadline = time.monotonic() + 60
        while not ready():
            if self.process.poll() is not None or time.monotonic() > deadline:
                raise RuntimeError("the server did not start; see " + self.dir)
            time.sleep(0.2)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            self.process.wait(60)
        shutil.rmtree(self.dir, ignore_errors=True)

    def fresh(self, **settings):
        self.databases += 1
        name = "load%d" % self.databases
        self.create(name, **settings)
        return name


def as_server_user():
    """The prefix that runs a server as an unprivileged user when this runs as root."""
    return ["runuser", "-u", "nobody", "--"] if os.geteuid() == 0 else []


class Postgres(Server):
    prefix = "pg-"
    bin = "/usr/lib/postgresql/15/bin/"

    def start(self):
        if not os.path.exists(self.bin + "postgres"):
            raise RuntimeError("PostgreSQL 15 is not installed")
        if os.geteuid() == 0:
            shutil.chown(self.dir, "nobody")
        data = os.path.join(self.dir, "data")
        subprocess.run(as_server_user() + [self.bin + "initdb", "-D", data, "-U", "postgres",
                                           "--auth=trust", "-E", "UTF8", "--locale=C"],
                       check=True, capture_output=True)
        self.process = subprocess.Popen(
            as_server_user() + [self.bin + "postgres", "-D", data, "-c", "listen_addresses=",
                                "-c", "unix_socket_directories=" + self.dir, "-c", "fsync=off",
                                "-c", "logging_collector=off", "-c", "log_destination=stderr"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait(lambda: run(self.bin + "pg_isready", "-q", "-h", self.dir).returncode == 0)

    def psql(self, db, *args, input=None, env=None, stop=True):
        return run("psql", "-X", "-q", "-At", "-h", self.dir, "-U", "postgres", "-d", db,
                   *(["-v", "ON_ERROR_STOP=1"] if stop else []), *args, input=input, env=env)

    def create(self, name, encoding="UTF8"):
        p = self.psql("postgres", "-c", "CREATE DATABASE %s ENCODING '%s' LC_COLLATE 'C' "
                      "LC_CTYPE 'C' TEMPLATE template0" % (name, encoding))
        assert p.returncode == 0, p.stderr

    def load(self, db, script, stop=True):
        return self.psql(db, input=script, stop=stop)

    def query(self, db, sql):
        # The load runs with the database's encoding as the client's; the query in UTF-8.
        return self.psql(db, "-c", sql, env=dict(os.environ, PGCLIENTENCODING="UTF8"))


class Mariadb(Server):
    prefix = "my-"

    def start(self):
        if not shutil.which("mariadbd"):
            raise RuntimeError("mariadb-server is not installed")
        data, self.socket = os.path.join(self.dir, "data"), os.path.join(self.dir, "socket")
        user = ["--user=root"] if os.geteuid() == 0 else []
        subprocess.run(["mariadb-install-db", "--no-defaults", "--datadir=" + data,
                        "--auth-root-authentication-method=normal", "--skip-test-db", *user],
                       check=True, capture_output=True)
        self.process = subprocess.Popen(
            ["mariadbd", "--no-defaults", "--datadir=" + data, "--socket=" + self.socket,
             "--skip-networking", "--pid-file=" + os.path.join(self.dir, "pid"),
             "--log-error=" + os.path.join(self.dir, "log"), "--character-set-server=latin1",
             "--collation-server=latin1_swedish_ci", "--innodb-flush-log-at-trx-commit=0",
             *user], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.wait(lambda: self.client("mysql", "-e", "SELECT 1").returncode == 0)

    def client(self, db, *args, input=None):
        return run("mariadb", "--no-defaults", "-S", self.socket, "-u", "root", "-N", "-B",
                   *args, db, input=input)

    def create(self, name, mode=""):
        self.mode = mode
        p = self.client("mysql", "-e", "CREATE DATABASE " + name)
        assert p.returncode == 0, p.stderr

    def load(self, db, script):
        return self.client(db, "--init-command=SET sql_mode='%s'" % self.mode, input=script)

    def query(self, db, sql):
        p = self.client(db, "--default-character-set=utf8mb4", "--raw", "-e", sql)
        p.stdout = p.stdout.replace(b"\t", b"|")  # as psql and sqlite3 separate columns
        return p


class Loads(test_command.Fixture):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.loads = os.path.join(cls.awk, "LOADS")
        cls.sqlite = Sqlite(cls.tmp)
        cls.sqlite_continue = Sqlite(cls.tmp, bail=False)
        cls.postgres = Postgres()
        cls.mariadb = Mariadb()
        for server in (cls.postgres, cls.mariadb):
            atexit.register(server.stop)

    @classmethod
    def tearDownClass(cls):
        cls.postgres.stop()
        cls.mariadb.stop()
        super().tearDownClass()

    def client(self, name):
        """The client of a case's name, and the settings of each database it loads into."""
        if name == "sqlite-continue":
            return self.sqlite_continue, [{}]
        if name.startswith("sqlite"):
            return self.sqlite, [{}]
        if name == "mariadb":
            return self.mariadb, [{"mode": mode} for mode in MODES]
        return self.postgres, [{"encoding": "LATIN1" if name.endswith("latin1") else "UTF8"}]

    def run_case(self, case):
        client, settings = self.client(case["client"])
        if case["client"] == "sqlite-file" and ARGS.sqlite != "1":
            self.skipTest("built without SQLite")
        if client.skipped:
            self.skipTest(client.skipped)
        args = case["rbs"]
        into = None
        if case["client"] == "sqlite-file":  # the export is the database
            into = os.path.join(self.scratch(), "out.sqlite")
            args = [*args, "-o", into]
        code, output, err = rbs("export", self.loads, *args, "-q")
        self.assertEqual(code, case.get("exit", 0), err)
        for setting in settings:
            with self.subTest(**setting):
                db = into or client.fresh(**setting)
                if case["client"] == "copy":
                    self.copy(db, case, output)
                elif into is None:
                    for status in case.get("loaded", [0]):
                        p = (self.postgres.load(db, output, stop=False)
                             if case["client"] == "postgres-continue" else client.load(db, output))
                        self.assertEqual(p.returncode, status, p.stderr.decode())
                self.expect(case, client.query(db, case["query"]))

    def copy(self, db, case, csv_bytes):
        """psql's \\copy of the CSV into the table that rbs schema makes."""
        table = case["rbs"][0]
        schema = rbs("schema", self.loads, table, "--dialect", "postgres")[1]
        self.assertEqual(self.postgres.load(db, schema).returncode, 0)
        path = os.path.join(self.scratch(), table + ".csv")
        with open(path, "wb") as f:
            f.write(csv_bytes)
        p = self.postgres.psql(db, "-c", "\\copy \"%s\" FROM '%s' WITH (FORMAT csv, HEADER, %s)"
                               % (table, path, case["copy"]))
        self.assertEqual(p.returncode, 0, p.stderr.decode())

    def expect(self, case, got):
        self.assertEqual(got.returncode, 0, got.stderr.decode())
        out, want = got.stdout.decode(), case["want"]
        if callable(want):
            self.assertTrue(want(out), repr(out))
        else:
            self.assertEqual(out, want)

    def test_loads(self):
        for case in CASES:
            with self.subTest(case["name"], client=case["client"], rbs=" ".join(case["rbs"])):
                self.run_case(case)
