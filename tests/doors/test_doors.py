# SPDX-License-Identifier: MIT
"""Every door against one truth.

rbs_doorsdb writes small databases (names that collide, names targets reserve, every kind
at its extremes with line breaks and NUL characters, a damaged table) and doors.json, what
each must give. Every door lists its tables and columns, opens each by the name it listed,
and reads every cell: the command's csv, json and jsonl (one table by name, --columns by the
names in its header, a folder of files), its SQLite file and SQLite script loaded by Python's
sqlite3, its PostgreSQL and MySQL scripts loaded into servers started here (as the load tests
start them), the SQLite module's virtual tables (rbs_attach, and one table by its listed name),
rbs query, the GDAL driver through osgeo.ogr, and the Python module's rows and frames. What a
door cannot hold is stated once, in LIMITS, as the README documents it.
"""
import csv
import datetime
import io
import json
import os
import sqlite3
import subprocess
import sys
import warnings
from decimal import Decimal

import pytest

from fixtures import ARGS, EXIT

COMMAND = ARGS.rbs
EXIT_DAMAGE = EXIT["damaged"]

DATABASES = ["DUP", "TWIN", "NAMES", "RESERVED", "VALUES", "CUT"]


@pytest.fixture(scope="session")
def made(tmp_path_factory):
    folder = tmp_path_factory.mktemp("doors")
    subprocess.run([ARGS.doorsdb, str(folder)], check=True)
    with open(folder / "doors.json", encoding="utf-8") as f:
        return folder, json.load(f)


def rbs(*args, damaged=False):
    p = subprocess.run([COMMAND, *args], capture_output=True)
    if p.returncode == 2 and b"this rbs was built without" in p.stderr:
        pytest.skip(p.stderr.decode().strip())  # a format or command this build lacks
    ok = (0, EXIT_DAMAGE) if damaged else (0,)
    assert p.returncode in ok, "rbs %s exited %d: %s" % (
        " ".join(args), p.returncode, p.stderr.decode(errors="replace"))
    return p.stdout


def canon(kind, value):
    """A cell in the one form every door is compared in."""
    if value is None:
        return None
    if kind == "integer":
        return int(value)
    if kind in ("real", "double"):
        return float(value)
    if kind == "money":
        return Decimal(str(value))
    if isinstance(value, (datetime.date, datetime.time)):
        return value.isoformat()
    if isinstance(value, (list, tuple)):  # OGR's date and time fields
        y, m, d, hh, mm, ss = value[:6]
        return ("%04d-%02d-%02d" % (y, m, d)) if kind == "date" else (
            "%02d:%02d:%02d" % (hh, mm, int(ss)))
    return str(value)


# What a door cannot hold, as the README says it gives it instead.
def no_nul(kind, value):
    return value.replace("\0", "") if kind == "text" and isinstance(value, str) else value


def empty_is_null(kind, value):
    return None if value == "" else value


def as_float32(kind, value):
    import numpy
    return str(float(numpy.float32(value))) if kind == "real" and value is not None else value


def lf_breaks(kind, value):
    """A spreadsheet cell breaks its lines with LF: the workbook's CR and CRLF are LF."""
    if kind in ("text", "note") and isinstance(value, str):
        return value.replace("\r\n", "\n").replace("\r", "\n")
    return value


CSV = ("csv", "csv_folder")  # whose fields are all text, and null an empty one
LIMITS = {
    "gdal": [no_nul],            # OGR's strings end at a NUL: it is dropped, and reported
    "postgres": [no_nul],        # PostgreSQL's text holds none: the script leaves it out
    "csv": [empty_is_null],      # an empty field is null
    "csv_folder": [empty_is_null],
    "python_frames": [as_float32],  # a frame's real column is float32: the stored number
    "xlsx": [lf_breaks],         # a cell's line break is LF
}


def expected(door, table):
    kinds = [k for _, k in table["columns"]]
    rows = []
    for row in table["rows"]:
        out = []
        for kind, value in zip(kinds, row):
            for limit in LIMITS.get(door, []):
                value = limit(kind, value)
            out.append(canon(kind, value))
        rows.append(out)
    return rows


# ---- the doors: each gives {listed name: (column names, rows)} ------------------------------

def door_csv(path, ref):
    names = rbs("tables", "-q", path, damaged=True).decode().splitlines()
    out = {}
    for name in names:
        header = [c["name"] for c in table_json(path, name)["columns"]]
        data = rbs("export", "-q", path, name, "-f", "csv", "--columns", ",".join(header),
                   damaged=True).decode()
        rows = list(csv.reader(io.StringIO(data, newline="")))
        out[name] = (rows[0], rows[1:])
    return out


def table_json(path, name):
    tables = json.loads(rbs("tables", "--json", "-q", path, damaged=True))
    return next(t for t in tables if t["name"] == name)


def door_csv_folder(path, ref, tmp):
    folder = tmp / "csv"
    rbs("export", "-q", path, "-f", "csv", "-o", str(folder), damaged=True)
    out = {}
    for table in ref["tables"]:
        with open(folder / (table["file"] + ".csv"), encoding="utf-8", newline="") as f:
            rows = list(csv.reader(f))
        out[table["name"]] = (rows[0], rows[1:])
    assert len(os.listdir(folder)) == len(ref["tables"])
    return out


def door_json(path, ref):
    doc = json.loads(rbs("export", "-q", path, "-f", "json", damaged=True),
                     parse_float=Decimal)
    return {name: (list(rows[0]) if rows else None, [list(r.values()) for r in rows])
            for name, rows in doc.items()}


def door_jsonl(path, ref):
    out = {}
    for name in [t["name"] for t in json.loads(rbs("tables", "--json", "-q", path, damaged=True))]:
        lines = rbs("export", "-q", path, name, "-f", "jsonl", damaged=True).decode().splitlines()
        rows = [json.loads(line, parse_float=Decimal) for line in lines]
        out[name] = (list(rows[0]) if rows else None, [list(r.values()) for r in rows])
    return out


def sqlite_tables(db):
    out = {}
    for (name,) in db.execute("SELECT name FROM sqlite_master WHERE type = 'table' "
                              "ORDER BY rowid").fetchall():
        cursor = db.execute('SELECT * FROM "%s"' % name.replace('"', '""'))
        out[name] = ([d[0] for d in cursor.description], [list(r) for r in cursor])
    return out


def door_sqlite_file(path, ref, tmp):
    target = tmp / "out.sqlite"
    rbs("export", "-q", path, "-f", "sqlite", "-o", str(target), damaged=True)
    with sqlite3.connect(target) as db:
        return sqlite_tables(db)


def door_sql_script(path, ref):
    script = rbs("export", "-q", path, "-f", "sql", "--dialect", "sqlite", damaged=True)
    db = sqlite3.connect(":memory:")
    db.executescript(script.decode())
    return sqlite_tables(db)


def loadable():
    """Skips a door whose library this build cannot load into the test's interpreter."""
    reason = getattr(ARGS, "no_load", None)
    if reason:
        pytest.skip(reason)


def door_xlsx(path, ref, tmp):
    openpyxl = pytest.importorskip("openpyxl")
    from openpyxl.utils.escape import unescape
    target = tmp / "out.xlsx"
    rbs("export", "-q", path, "-f", "xlsx", "-o", str(target), damaged=True)

    def value(v):
        if isinstance(v, datetime.datetime):
            return v.date()
        if isinstance(v, datetime.timedelta):
            s = int(v.total_seconds())
            return "%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60)
        return unescape(v) if isinstance(v, str) else v

    out = {}
    # The first sheet is the workbook's contents; a sheet a table is cut into goes on in the
    # next ones, which these small tables never need.
    for sheet in openpyxl.load_workbook(target).worksheets[1:]:
        rows = [[value(v) for v in row] for row in sheet.iter_rows(values_only=True)]
        out[sheet.title] = (rows[0], rows[1:]) if rows else ([], [])
    return out


def extension():
    path = getattr(ARGS, "extension", "")
    if not path:
        pytest.skip("this build has no SQLite module")
    return path


def door_virtual_table(path, ref):
    loadable()
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(extension())
    with warnings.catch_warnings():
        db.execute("SELECT rbs_attach(?)", (path,))
    out = sqlite_tables(db)
    # Each table again by the name the module listed.
    for name in list(out):
        db.execute("CREATE VIRTUAL TABLE again USING rbs('%s', '%s')"
                   % (path.replace("'", "''"), name.replace("'", "''")))
        cursor = db.execute("SELECT * FROM again")
        assert [list(r) for r in cursor] == out[name][1], name
        db.execute("DROP TABLE again")
    return out


def door_query(path, ref):
    extension()
    out = {}
    for name in rbs("tables", "-q", path, damaged=True).decode().splitlines():
        sql = 'SELECT * FROM "%s"' % name.replace('"', '""')
        lines = rbs("query", path, sql, "-f", "jsonl", damaged=True).decode().splitlines()
        rows = [json.loads(line, parse_float=Decimal) for line in lines]
        out[name] = (list(rows[0]) if rows else None, [list(r.values()) for r in rows])
    return out


def door_gdal(path, ref):
    loadable()
    try:
        from osgeo import gdal, ogr
    except ImportError:
        pytest.skip("no osgeo (python3-gdal) for this interpreter")
    if not os.environ.get("GDAL_DRIVER_PATH"):
        pytest.skip("this build has no GDAL driver")
    gdal.UseExceptions()
    source = gdal.OpenEx(path + "2.RBF", gdal.OF_VECTOR)
    out = {}
    for i in range(source.GetLayerCount()):
        layer = source.GetLayer(i)
        name = layer.GetName()
        assert source.GetLayerByName(name).GetName() == name
        defn = layer.GetLayerDefn()
        fields = [defn.GetFieldDefn(f) for f in range(defn.GetFieldCount())]
        rows = []
        for feature in layer:
            row = []
            for f, field in enumerate(fields):
                if not feature.IsFieldSetAndNotNull(f):
                    row.append(None)
                elif field.GetType() in (ogr.OFTDate, ogr.OFTTime):
                    row.append(feature.GetFieldAsDateTime(f))
                elif field.GetType() == ogr.OFTString:
                    row.append(feature.GetFieldAsString(f))
                else:
                    row.append(feature.GetField(f))
            rows.append(row)
        out[name] = ([f.GetName() for f in fields], rows)
    return out


def python_module():
    loadable()
    try:
        import rbs as module
    except ImportError:
        pytest.skip("this build has no Python module")
    return module


def door_python_rows(path, ref):
    module = python_module()
    out = {}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", module.DamageWarning)
        db = module.open(path)
        for name in db.tables:
            table = db[name]
            columns = [c.name for c in table.columns]
            rows = [list(r) for r in table.rows(columns=columns)] if columns else []
            out[name] = (columns, rows)
    return out


def door_python_frames(path, ref):
    module = python_module()
    pytest.importorskip("pandas")
    out = {}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", module.DamageWarning)
        db = module.open(path)
        for name in db.tables:
            frame = db[name].to_pandas()
            rows = [[None if _is_missing(v) else _plain(v) for v in r]
                    for r in frame.itertuples(index=False)]
            out[name] = (list(frame.columns), rows)
    return out


def _is_missing(value):
    import pandas
    return value is None or (not isinstance(value, str) and pandas.isna(value))


def _plain(value):
    return value.date() if hasattr(value, "to_pydatetime") else value


# The SQL dialects loaded into their servers, each started once (tests/cli/test_loads.py's),
# on a private Unix socket, and stopped at the end; one that cannot start skips its door.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))


@pytest.fixture(scope="session")
def postgres():
    import test_loads
    server = test_loads.Postgres()
    yield server
    server.stop()


@pytest.fixture(scope="session")
def mariadb():
    import test_loads
    server = test_loads.Mariadb()
    yield server
    server.stop()


def loaded(server, path, dialect):
    if server.skipped:
        pytest.skip(server.skipped)
    db = server.fresh()
    p = server.load(db, rbs("export", "-q", path, "-f", "sql", "--dialect", dialect,
                            damaged=True))
    assert p.returncode == 0, p.stderr
    return db


def lines(p):
    assert p.returncode == 0, p.stderr
    return p.stdout.decode().splitlines()


def door_postgres(path, ref, server):
    db = loaded(server, path, "postgres")
    out = {}
    for name in lines(server.query(db, "SELECT relname FROM pg_class WHERE relkind = 'r' AND "
                                   "relnamespace = 'public'::regnamespace ORDER BY oid")):
        table = '"%s"' % name.replace('"', '""')
        columns = lines(server.query(db, "SELECT attname FROM pg_attribute WHERE attrelid = "
                                     "'%s'::regclass AND attnum > 0 ORDER BY attnum"
                                     % table.replace("'", "''")))
        data = server.query(db, "SELECT json_agg(t) FROM %s t" % table).stdout.strip()
        rows = json.loads(data or b"[]", parse_float=Decimal, object_pairs_hook=list) or []
        out[name] = (columns, [[v for _, v in row] for row in rows])
    return out


def door_mariadb(path, ref, server):
    db = loaded(server, path, "mysql")
    out = {}
    for name in lines(server.query(db, "SELECT TABLE_NAME FROM information_schema.TABLES "
                                   "WHERE TABLE_SCHEMA = DATABASE()")):
        columns = lines(server.query(db, "SELECT COLUMN_NAME FROM information_schema.COLUMNS "
                                     "WHERE TABLE_SCHEMA = DATABASE() AND TABLE_NAME = '%s' "
                                     "ORDER BY ORDINAL_POSITION" % name.replace("'", "''")))
        quoted = ", ".join("`%s`" % c.replace("`", "``") for c in columns)
        data = server.query(db, "SELECT JSON_ARRAYAGG(JSON_ARRAY(%s)) FROM `%s`"
                            % (quoted, name.replace("`", "``"))).stdout.strip()
        rows = json.loads(data if data and data != b"NULL" else b"[]", parse_float=Decimal)
        out[name] = (columns, rows)
    return out


SERVERS = {"postgres": (door_postgres, "postgres"), "mariadb": (door_mariadb, "mariadb")}
UNORDERED = ("mariadb",)  # whose catalog does not keep the order tables were made in

DOORS = {
    "csv": door_csv, "csv_folder": door_csv_folder, "json": door_json, "jsonl": door_jsonl,
    "sqlite_file": door_sqlite_file, "sql_script": door_sql_script,
    "virtual_table": door_virtual_table, "query": door_query, "gdal": door_gdal,
    "python_rows": door_python_rows, "python_frames": door_python_frames, "xlsx": door_xlsx,
}
# Doors with a table for every table listed; the SQL ones leave out a table without columns.


@pytest.mark.parametrize("database", DATABASES)
@pytest.mark.parametrize("door", list(DOORS) + list(SERVERS))
def test_door_gives_the_reference(made, tmp_path, request, door, database):
    folder, reference = made
    ref = reference[database]
    path = str(folder / database)
    if door in SERVERS:
        fn, server = SERVERS[door]
        got = fn(path, ref, request.getfixturevalue(server))
    else:
        fn = DOORS[door]
        got = fn(path, ref, tmp_path) if fn.__code__.co_argcount == 3 else fn(path, ref)
    names = [t["name"] for t in ref["tables"]]
    if door in UNORDERED:
        assert sorted(got) == sorted(names), "the names listed"
    else:
        assert list(got) == names, "the names listed"
    for table in ref["tables"]:
        columns, rows = got[table["name"]]
        if rows:
            assert columns == [c for c, _ in table["columns"]], table["name"]
        kinds = [k for _, k in table["columns"]]
        cells = [[canon(k, empty_is_null(k, v) if door in CSV else v) for k, v in zip(kinds, row)]
                 for row in rows]
        assert cells == expected(door, table), table["name"]


# ---- a name a user gives: the output name, else the stored one exactly, else ignoring case --

def csv_rows(*args):
    data = rbs(*args, "-f", "csv").decode()
    return list(csv.reader(io.StringIO(data, newline="")))


def vtab_rows(path, table):
    loadable()
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(extension())
    db.execute("CREATE VIRTUAL TABLE x USING rbs('%s', '%s')" % (path, table))
    return db.execute("SELECT * FROM x").fetchall()


def python_rows(path, table, columns=None):
    return [tuple(r) for r in python_module().open(path)[table].rows(columns=columns)]


def gdal_layer(path, name):
    loadable()
    gdal = pytest.importorskip("osgeo.gdal")
    gdal.UseExceptions()
    source = gdal.OpenEx(path + "2.RBF", gdal.OF_VECTOR)
    try:
        layer = source.GetLayerByName(name)
    except RuntimeError as e:  # GDAL's exceptions are on
        return str(e)
    return None if layer is None else layer.GetName()


def gdal_counts(path):
    """Each layer's feature count and the features it gives."""
    loadable()
    gdal = pytest.importorskip("osgeo.gdal")
    if not os.environ.get("GDAL_DRIVER_PATH"):
        pytest.skip("this build has no GDAL driver")
    source = gdal.OpenEx(path + "2.RBF", gdal.OF_VECTOR)
    layers = [source.GetLayer(i) for i in range(source.GetLayerCount())]
    return [(layer.GetFeatureCount(), sum(1 for _ in layer)) for layer in layers]


def refused(*args):
    p = subprocess.run([COMMAND, *args], capture_output=True)
    return p.returncode, p.stderr.decode()


AMBIGUOUS = "oRDER fits 3 tables: Order, ORDER_2, order_3"
NAMED = [
    # (database, what is asked, what it gives)
    ("DUP", lambda p: csv_rows("export", p, "T", "--columns", "a"), [["a_2"], ["2"], ["20"]]),
    ("DUP", lambda p: csv_rows("export", p, "T", "--columns", "a_2,A"),
     [["a_2", "A"], ["2", "1"], ["20", "10"]]),
    ("DUP", lambda p: python_rows(p, "T", ["a"]), [(2,), (20,)]),
    ("DUP", lambda p: [b.split("\n")[:2] for b in rbs("show", "-q", p).decode().split("\n\n")],
     [["T", "         A        a_2"], ["t_2", "         X"]]),
    ("DUP", lambda p: rbs("show", "-q", p, "T", "--columns", "a").decode().split()[::2],
     ["a_2", "2"]),
    ("DUP", lambda p: refused("show", p, "--columns", "a")[1],
     "rbs: --columns: table t_2 has no column a (it has: X)\n"),
    ("DUP", lambda p: python_rows(p, "t_2"), [(3,)]),
    ("DUP", lambda p: vtab_rows(p, "t_2"), [(3,)]),
    ("TWIN", lambda p: csv_rows("export", p, "T_2"), [["X"], ["2"]]),
    ("TWIN", lambda p: vtab_rows(p, "T_2"), [(2,)]),
    ("TWIN", lambda p: python_rows(p, "t_2"), [(3,)]),  # stored so, output t_2_2
    ("NAMES", lambda p: csv_rows("export", p, "ORDER"), [["X"], ["1"]]),
    ("NAMES", lambda p: gdal_layer(p, "ORDER"), "ORDER_2"),
    ("NAMES", lambda p: gdal_layer(p, "order_3"), "order_3"),
    ("NAMES", lambda p: AMBIGUOUS in gdal_layer(p, "oRDER"), True),
    ("NAMES", lambda p: gdal_layer(p, "none"), None),
    ("NAMES", lambda p: refused("export", p, "oRDER", "-f", "csv")[0], 2),
    ("NAMES", lambda p: AMBIGUOUS in refused("export", p, "oRDER", "-f", "csv")[1], True),
    ("RESERVED", lambda p: csv_rows("export", p, "SQLITE_1"), [["X"], ["1"]]),
    ("NOCOLS", gdal_counts, [(2, 2), (1, 1)]),
    ("NOCOLS", lambda p: python_rows(p, "EMPTY"), [(), ()]),
    ("RESERVED", lambda p: vtab_rows(p, "_SQLITE_1"), [(1,)]),
]


@pytest.mark.parametrize("case", range(len(NAMED)))
def test_a_name_given_opens_what_the_rule_says(made, case):
    folder, _ = made
    database, ask, gives = NAMED[case]
    assert ask(str(folder / database)) == gives


def test_an_ambiguous_name_is_an_error_naming_the_candidates(made):
    folder, _ = made
    module = python_module()
    with pytest.raises(ValueError, match=AMBIGUOUS):
        module.open(str(folder / "NAMES"))["oRDER"]


# ---- one set of value options: the same names, ranges and refusals at every door ------------

def refusal_cli(option, value):
    flag = "--" + option.replace("_", "-")
    p = subprocess.run([COMMAND, "export", ARGS.sample, "-f", "csv", flag, value],
                       capture_output=True)
    assert p.returncode == 2
    return p.stderr.decode()


def refusal_vtab(option, value):
    loadable()
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(extension())
    with pytest.raises(sqlite3.Error) as e:
        db.execute("CREATE VIRTUAL TABLE x USING rbs('%s', 'CUSTOMER', %s='%s')"
                   % (ARGS.sample, option, value))
    return str(e.value)


def refusal_gdal(option, value):
    loadable()
    gdal = pytest.importorskip("osgeo.gdal")
    if not os.environ.get("GDAL_DRIVER_PATH"):
        pytest.skip("this build has no GDAL driver")
    gdal.UseExceptions()
    with pytest.raises(RuntimeError) as e:
        gdal.OpenEx(ARGS.sample + "2.RBF", gdal.OF_VECTOR,
                    open_options=["%s=%s" % (option.upper(), value)])
    return str(e.value)


def refusal_python(option, value):
    module = python_module()
    with pytest.raises(ValueError) as e:
        module.open(ARGS.sample, **{option: value})
    return str(e.value)


REFUSED = [("currency_digits", "17", "a number from 0 to 16, not '17'"),
           ("currency_digits", "-1", "a number from 0 to 16, not '-1'"),
           ("dates", "julian", "iso or raw, not 'julian'"),
           ("encoding", "", "the name of a code page (CP437, CP850, ...), not ''"),
           ("drop_nul", "maybe", "yes or no, not 'maybe'")]


@pytest.mark.parametrize("door", [refusal_cli, refusal_vtab, refusal_gdal, refusal_python],
                         ids=["cli", "virtual_table", "gdal", "python"])
@pytest.mark.parametrize("option,value,reason", REFUSED)
def test_a_value_no_option_takes_is_refused_in_the_same_words(door, option, value, reason):
    if option == "drop_nul" and door in (refusal_cli, refusal_python):
        pytest.skip("a switch there is a flag or a bool, not a word")
    assert reason in door(option, value)


# rbs query writes a result's values as the export writes the table's: the value options it
# takes are applied, and a real that is not finite is what the format makes of it.
@pytest.mark.parametrize("database,table,options", [
    ("VALUES", "V", ["--time-format", "%H:%M"]),
    ("VALUES", "V", ["--drop-nul"]),
    ("VALUES", "V", ["--date-format", "%d.%m.%Y", "--currency-digits", "3"]),
    ("NONFINITE", "NF", []),
])
@pytest.mark.parametrize("form", ["csv", "jsonl"])
def test_query_gives_what_export_gives(made, database, table, options, form):
    extension()
    folder, _ = made
    path = str(folder / database)
    exported = rbs("export", "-q", path, table, "-f", form, *options)
    queried = rbs("query", path, 'SELECT * FROM "%s"' % table, "-f", form, *options)
    assert queried == exported


# A database is the file it was opened as: after a change of folder, a table taken before,
# a connection and a saved SQLite file still read it, not another folder's of that name.
def test_a_database_is_the_file_it_was_opened_as(made, tmp_path, monkeypatch):
    folder, _ = made
    for sub, source in (("a", "DUP"), ("b", "TWIN")):
        (tmp_path / sub).mkdir()
        for digit in "123":
            (tmp_path / sub / ("DB%s.RBF" % digit)).write_bytes(
                (folder / ("%s%s.RBF" % (source, digit))).read_bytes())
    dup = [(1, 2), (10, 20)]
    monkeypatch.chdir(tmp_path / "a")
    module = python_module()
    table = module.open("DB")["T"]
    loadable()
    saved = tmp_path / "saved.sqlite"
    db = sqlite3.connect(saved)
    db.enable_load_extension(True)
    db.load_extension(extension())
    db.execute("SELECT rbs_attach('DB')")
    monkeypatch.chdir(tmp_path / "b")
    assert [tuple(r) for r in table.rows()] == dup
    assert db.execute("SELECT * FROM T").fetchall() == dup
    db.close()
    again = sqlite3.connect(saved)
    again.enable_load_extension(True)
    again.load_extension(extension())
    assert again.execute("SELECT * FROM T").fetchall() == dup


# Damage names the database it is in, not the first one of the query.
def test_damage_names_its_database(made, tmp_path):
    extension()
    folder, _ = made
    p = subprocess.run([COMMAND, "query", "good=%s" % (folder / "DUP"), "bad=%s" % (folder / "CUT"),
                        "SELECT count(*) FROM bad.SHORT"], capture_output=True)
    assert p.returncode == EXIT_DAMAGE
    err = p.stderr.decode()
    assert "table SHORT: 3 of 5 stored rows read (in %s, schema bad)" % (folder / "CUT2.RBF") in err
    assert "DUP" not in err


def strict_cli(path):
    p = subprocess.run([COMMAND, "export", path, "-f", "json", "--strict"], capture_output=True)
    return p.returncode == EXIT_DAMAGE and p.stdout == b""


def strict_vtab(path):
    loadable()
    db = sqlite3.connect(":memory:")
    db.enable_load_extension(True)
    db.load_extension(extension())
    db.execute("CREATE VIRTUAL TABLE x USING rbs('%s', 'SHORT', strict=yes)" % path)
    with pytest.raises(sqlite3.Error, match=r"damage \(strict\): table SHORT: 3 of 5"):
        db.execute("SELECT * FROM x").fetchall()
    return True


def strict_gdal(path):
    loadable()
    gdal = pytest.importorskip("osgeo.gdal")
    if not os.environ.get("GDAL_DRIVER_PATH"):
        pytest.skip("this build has no GDAL driver")
    gdal.UseExceptions()
    with pytest.raises(RuntimeError, match="3 of 5 stored rows read"):
        gdal.OpenEx(path + "2.RBF", gdal.OF_VECTOR, open_options=["STRICT=YES"])
    return True


def strict_python(path):
    module = python_module()
    with pytest.raises(module.DamageError):
        list(module.open(path, strict=True)["SHORT"].rows())
    return True


@pytest.mark.parametrize("door", [strict_cli, strict_vtab, strict_gdal, strict_python],
                         ids=["cli", "virtual_table", "gdal", "python"])
def test_strict_makes_damage_a_failure_at_every_door(made, door):
    folder, _ = made
    assert door(str(folder / "CUT"))
