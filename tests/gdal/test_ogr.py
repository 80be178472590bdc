# SPDX-License-Identifier: MIT
"""The GDAL driver, used as GDAL users use it.

GDAL's own tools (ogrinfo, ogr2ogr) and Python bindings load ogr_RBASE.so from
GDAL_DRIVER_PATH. Every value they give is compared with `rbs export --format json` of the
same table, read back by the client of each format: Python's sqlite3 for GeoPackage, csv for
CSV, openpyxl for XLSX, psql against a PostgreSQL server started (and stopped) as the
command's load tests start theirs, on a private Unix socket. Beside that: the tools' -where, -sql and -progress, random reads through
osgeo.ogr across the places the driver keeps, and files of other formats still opened by
their own drivers with the plugin loaded.
"""
import csv
import datetime
import decimal
import io
import json
import os
import re
import shutil
import sqlite3
import struct
import subprocess
import sys

import pytest

from fixtures import ARGS, EXIT, make_awk, mkdb

EXIT_DAMAGE = EXIT["damaged"]  # rbs: exported, with damage
ENV = None  # the environment of GDAL's tools, whose GDAL_DRIVER_PATH names the plugin's folder
WORK = None  # the folder the cases write into
AWKWARD = None  # the command's test database, made by rbs_testdb


@pytest.fixture(scope="module", autouse=True)
def driver(tmp_path_factory):
    """GDAL's tools and osgeo in this process load the build's plugin; a folder to work in,
    and the command's test database of awkward values in it."""
    global ENV, WORK, AWKWARD
    ENV = dict(os.environ, GDAL_DRIVER_PATH=ARGS.plugin_dir)
    os.environ["GDAL_DRIVER_PATH"] = ARGS.plugin_dir
    WORK = str(tmp_path_factory.mktemp("gdal"))
    AWKWARD = make_awk(os.path.join(WORK, "awkward"))


def run(cmd, check=True, **kw):
    p = subprocess.run(cmd, env=ENV, capture_output=True, text=True, timeout=120, **kw)
    if check and p.returncode != 0:
        raise AssertionError("%s exited %d: %s" % (" ".join(cmd), p.returncode, p.stderr))
    return p


def expect(cond, what):
    if not cond:
        raise AssertionError(what)


# ---- what rbs export says ----------------------------------------------------------------

def rbs_tables(db):
    return json.loads(run([ARGS.rbs, "tables", "--json", "-q", db]).stdout)


def rbs_rows(db, *options):
    """Every table's rows as `rbs export --format json` gives them (money exact)."""
    p = run([ARGS.rbs, "export", db, "--format", "json", *options], check=False)
    expect(p.returncode in (0, EXIT_DAMAGE), "rbs export %s exited %d: %s" % (db, p.returncode, p.stderr))
    return json.loads(p.stdout, parse_float=decimal.Decimal)


def f32(x):
    return struct.unpack("<f", struct.pack("<f", float(x)))[0]


def canonical(kind, value, digits=None):
    """One form per column type, whatever client delivered the value; `digits` is the
    precision a client writes doubles with."""
    if value is None or value == "":
        return None
    if kind == "integer":
        return int(value)
    if kind == "real":
        return f32(value)
    if kind == "double" and digits:
        return float("%.*g" % (digits, float(value)))
    if kind in ("double", "money"):
        return float(value)
    if kind == "date":
        if isinstance(value, (datetime.date, datetime.datetime)):
            return value.strftime("%Y-%m-%d")
        return str(value).replace("/", "-")[:10]
    if kind == "time":
        if isinstance(value, (datetime.time, datetime.datetime)):
            return value.strftime("%H:%M:%S")
        return str(value)[:8]
    return str(value)


def expected_tables(db):
    """{table: (column names, column types, [canonical row tuples])}."""
    tables = rbs_tables(db)
    rows = rbs_rows(db)
    out = {}
    for t in tables:
        names = [c["name"] for c in t["columns"]]
        kinds = [c["type"] for c in t["columns"]]
        out[t["name"]] = (names, kinds, [
            tuple(canonical(k, r[n]) for n, k in zip(names, kinds)) for r in rows[t["name"]]])
    return out


# GDAL 3.6 writes a double as text (CSV, PostgreSQL's COPY) with 15 significant digits.
GDAL_TEXT_DIGITS = 15


def xlsx_limits(kind, value):
    """What an XLSX file cannot hold, as openpyxl reads it back: a date before 1900-03-01
    (Excel's day numbers start in 1900, with its false 29 February), the end of the day
    (the time 1.0 is the next day's 00:00), a CR in text (XML reads a line end as LF), and
    the other control characters, which XML cannot hold and GDAL leaves out."""
    if value is None:
        return None
    if kind == "date" and value < "1900-03-01":
        return "before 1900-03-01"
    if kind == "time" and value == "24:00:00":
        return "00:00:00"
    if kind == "text":
        value = re.sub("[\x00-\x08\x0b\x0c\x0e-\x1f]", "", value)
        return value.replace("\r\n", "\n").replace("\r", "\n") or None
    return value


def compare(expected, got, what, digits=None, limits=None):
    for table, (names, kinds, rows) in expected.items():
        expect(table in got, "%s: no table %s (has %s)" % (what, table, sorted(got)))
        got_names, got_rows = got[table]
        expect(got_names == names, "%s %s: columns %s, want %s" % (what, table, got_names, names))
        if digits:
            rows = [tuple(canonical(k, v, digits) for k, v in zip(kinds, r)) for r in rows]
        # A client may leave out the empty cells that end a row (XLSX).
        got_rows = [list(r) + [None] * (len(names) - len(r)) for r in got_rows]
        canon = [tuple(canonical(k, v, digits) for k, v in zip(kinds, r)) for r in got_rows]
        if limits:
            rows = [tuple(limits(k, v) for k, v in zip(kinds, r)) for r in rows]
            canon = [tuple(limits(k, v) for k, v in zip(kinds, r)) for r in canon]
        expect(canon == rows, "%s %s: rows differ\n got %s\nwant %s" % (what, table, canon, rows))


# ---- the cases ---------------------------------------------------------------------------

def test_formats():
    listing = run(["ogrinfo", "--formats"]).stdout
    expect("RBASE -vector- (ro): R:BASE database" in listing, "RBASE not in --formats")
    details = run(["ogrinfo", "--format", "RBASE"]).stdout
    for text in ("Extensions: rbf rbs", "Help Topic:", "name=\"ENCODING\"", "name=\"MONEY\"",
                 "name=\"DATES\"", "name=\"CURRENCY_DIGITS\"", "name=\"DATE_FORMAT\"",
                 "SQL dialects: OGRSQL SQLITE"):
        expect(text in details, "--format RBASE lacks %r" % text)


def test_summary():
    """ogrinfo -so: every table, its count and the field types of the issue's table."""
    out = run(["ogrinfo", "-ro", "-so", "-al", ARGS.sample]).stdout
    want = {"integer": "Integer", "real": "Real(Float32)", "double": "Real", "date": "Date",
            "time": "Time", "money": "Real (16.2)", "text": "String (0.0)"}
    for t in rbs_tables(ARGS.sample):
        block = out.split("Layer name: %s\n" % t["name"])[1].split("Layer name:")[0]
        expect("Geometry: None" in block, "%s has a geometry" % t["name"])
        expect("Feature Count: %d\n" % t["rows"] in block, "%s: count not %d" % (t["name"], t["rows"]))
        for c in t["columns"]:
            line = [l for l in block.splitlines() if l.startswith(c["name"] + ": ")]
            expect(line and line[0].startswith("%s: %s" % (c["name"], want[c["type"]])),
                   "%s.%s (%s): %s" % (t["name"], c["name"], c["type"], line))


def test_names_of_a_database():
    """Any of the database's files, its bare name, and names copied from DOS in another case."""
    d = os.path.join(WORK, "names")
    os.makedirs(d)
    for n in ("1", "2", "3"):
        shutil.copy(ARGS.sample[:-5] + n + ".RBF", os.path.join(d, "sample%s.rbf" % n))
    layers = [t["name"] for t in rbs_tables(ARGS.sample)]
    base = ARGS.sample[:-5]
    for name in (ARGS.sample, base + "1.RBF", base + "3.RBF", base,
                 os.path.join(d, "sample2.rbf"), os.path.join(d, "sample1.rbf"),
                 os.path.join(d, "SAMPLE2.RBF"), os.path.join(d, "SAMPLE")):
        out = run(["ogrinfo", "-ro", "-q", name]).stdout
        got = [l.split(": ", 1)[1].split(" (")[0] for l in out.splitlines() if ": " in l]
        expect(got == layers, "%s: layers %s" % (name, got))


def databases():
    """The sample, and the command's test database of awkward values and names."""
    return [ARGS.sample, AWKWARD]


def test_gpkg():
    for i, db in enumerate(databases()):
        out = os.path.join(WORK, "db%d.gpkg" % i)
        run(["ogr2ogr", "-f", "GPKG", out, db])
        con = sqlite3.connect(out)
        got = {}
        for (table,) in con.execute("SELECT table_name FROM gpkg_contents"):
            cur = con.execute('SELECT * FROM "%s" ORDER BY fid' % table.replace('"', '""'))
            names = [d[0] for d in cur.description][1:]  # after GeoPackage's own fid
            got[table] = (names, [r[1:] for r in cur])
        compare(expected_tables(db), got, "GPKG")


def test_csv():
    for i, db in enumerate(databases()):
        out = os.path.join(WORK, "csv%d" % i)
        run(["ogr2ogr", "-f", "CSV", out, db])
        got = {}
        for name in os.listdir(out):
            with open(os.path.join(out, name), newline="", encoding="utf-8") as f:
                rows = list(csv.reader(f))
            got[name[:-4]] = (rows[0], rows[1:])
        compare(expected_tables(db), got, "CSV", GDAL_TEXT_DIGITS)
    # A real is written as the export writes it, not as the float's double.
    with open(os.path.join(WORK, "csv1", "MY TABLE.csv"), newline="", encoding="utf-8") as f:
        first = list(csv.DictReader(f))[0]
    expect(first["SCORE"] == "0.1", "real 0.1f written as %s" % first["SCORE"])


def test_xlsx():
    import openpyxl
    for i, db in enumerate(databases()):
        out = os.path.join(WORK, "db%d.xlsx" % i)
        run(["ogr2ogr", "-f", "XLSX", out, db])
        book = openpyxl.load_workbook(out, read_only=True)
        got = {}
        for sheet in book.worksheets:
            rows = [list(r) for r in sheet.iter_rows(values_only=True)]
            got[sheet.title] = ([str(v) for v in rows[0] if v is not None] if rows else [], rows[1:])
        # A sheet without rows has no header line either.
        compare({k: v for k, v in expected_tables(db).items() if v[2]}, got, "XLSX",
                limits=xlsx_limits)


def test_where_sql_progress():
    expected = expected_tables(ARGS.sample)["ORDERS"]
    total = expected[0].index("TOTAL")
    cases = [
        ([], lambda rows: rows),
        (["-where", "TOTAL > 100"], lambda rows: [r for r in rows if r[total] is not None and r[total] > 100]),
        (["-sql", "SELECT * FROM ORDERS ORDER BY TOTAL DESC"],
         lambda rows: sorted([r for r in rows if r[total] is not None], key=lambda r: -r[total])
         + [r for r in rows if r[total] is None]),
        (["-sql", "SELECT * FROM ORDERS WHERE ST = 'OK' ORDER BY ORDERID"],
         lambda rows: sorted([r for r in rows if r[-1] == "OK"], key=lambda r: r[0])),
        (["-dialect", "SQLite", "-sql", "SELECT * FROM ORDERS WHERE CUSTID IN "
          "(SELECT CUSTID FROM CUSTOMER WHERE CITY = 'München') ORDER BY ORDERID"],
         lambda rows: sorted([r for r in rows if r[1] == 1001], key=lambda r: r[0])),
    ]
    # -select: the fields chosen, in their order (the driver leaves out the others).
    st = expected[0].index("ST")
    p = run(["ogr2ogr", "-f", "CSV", "/vsistdout/", ARGS.sample, "ORDERS", "-select", "ST,ORDERID"])
    rows = list(csv.reader(p.stdout.splitlines()))
    expect(rows[0] == ["ST", "ORDERID"], "-select header %s" % rows[0])
    expect([(canonical("text", r[0]), canonical("integer", r[1])) for r in rows[1:]]
           == [(r[st], r[0]) for r in expected[2]], "-select rows %s" % rows)
    for i, (options, want) in enumerate(cases):
        out = os.path.join(WORK, "where%d.csv" % i)
        p = run(["ogr2ogr", "-f", "CSV", "-progress", out, ARGS.sample, *options]
                + ([] if "-sql" in options else ["ORDERS"]))
        # ogr2ogr counts its progress only where the count is fast: without a filter.
        if not options:
            expect("100 - done" in p.stdout, "no progress: %r" % p.stdout)
        with open(out, newline="", encoding="utf-8") as f:
            rows = list(csv.reader(f))[1:]
        canon = [tuple(canonical(k, v, GDAL_TEXT_DIGITS) for k, v in zip(expected[1], r)) for r in rows]
        wanted = [tuple(canonical(k, v, GDAL_TEXT_DIGITS) for k, v in zip(expected[1], r))
                  for r in want(expected[2])]
        expect(canon == wanted, "%s: %s" % (options, canon))


def test_open_options():
    """The export's value choices, as open options: each field equals the export's text."""
    cases = [
        (["MONEY=STRING"], [], "TOTAL"),
        (["MONEY=STRING", "CURRENCY_DIGITS=4"], ["--currency-digits", "4"], "TOTAL"),
        (["MONEY=STRING", "CURRENCY_DIGITS=0"], ["--currency-digits", "0"], "TOTAL"),
        (["DATES=RAW"], ["--dates", "raw"], "ORDDATE"),
        (["DATE_FORMAT=%d.%m.%Y"], ["--date-format", "%d.%m.%Y"], "ORDDATE"),
        (["ENCODING=CP850"], ["--encoding", "CP850"], "ST"),
    ]
    from osgeo import gdal, ogr
    for oo, export, column in cases:
        want = [r[column] for r in rbs_rows(ARGS.sample, *export)["ORDERS"]]
        ds = gdal.OpenEx(ARGS.sample, gdal.OF_VECTOR, open_options=oo)
        layer = ds.GetLayerByName("ORDERS")
        got = [f.GetField(column) for f in layer]
        expect([None if v is None else str(v) for v in got] == [None if v is None else str(v) for v in want],
               "%s: %s, want %s" % (oo, got, want))
    for bad in (["MONEY=CENTS"], ["CURRENCY_DIGITS=17"], ["DATES=RAW", "DATE_FORMAT=%Y"],
                ["ENCODING=NO-SUCH-PAGE"]):
        p = run(["ogrinfo", "-ro", "-q", ARGS.sample] + sum((["-oo", o] for o in bad), []), check=False)
        expect(p.returncode != 0 and "RBASE" in p.stderr, "%s accepted: %s" % (bad, p.stderr))


def test_osgeo_reads():
    """Iteration, counts, capabilities and random reads; the bench table crosses the places
    the driver keeps every 4096 records."""
    from osgeo import ogr
    db = os.path.join(WORK, "bench")
    mkdb("bench", db, rows=20000)
    ds = ogr.Open(os.path.join(db, "BENCH"))
    expect(ds.GetDriver().GetName() == "RBASE", "driver %s" % ds.GetDriver().GetName())
    layer = ds.GetLayer(0)
    for cap in (ogr.OLCFastFeatureCount, ogr.OLCRandomRead, ogr.OLCFastSetNextByIndex,
                ogr.OLCStringsAsUTF8):
        expect(layer.TestCapability(cap), "no %s" % cap)
    expect(not layer.TestCapability(ogr.OLCSequentialWrite), "claims writing")
    layer.SetIgnoredFields(["NAME"])
    f = layer.GetNextFeature()
    expect(f.GetField("ID") is not None and not f.IsFieldSet("NAME"), "an ignored field is set")
    layer.SetIgnoredFields([])
    expect(layer.GetFeatureCount() == 20000, "count %d" % layer.GetFeatureCount())
    whole = [(f.GetFID(), f.GetField("ID"), f.GetField("NAME")) for f in layer]
    expect([w[0] for w in whole] == list(range(20000)), "FIDs are not 0 to 19999")
    expect(layer.GetNextFeature() is None, "a feature after the end")
    for fid in (19999, 0, 4096, 4095, 12289, 8191, 19999, 1):
        f = layer.GetFeature(fid)
        expect((f.GetFID(), f.GetField("ID"), f.GetField("NAME")) == whole[fid], "GetFeature(%d)" % fid)
    expect(layer.GetFeature(20000) is None and layer.GetFeature(-1) is None, "feature past the end")
    layer.ResetReading()
    first = [layer.GetNextFeature().GetFID() for _ in range(3)]
    layer.GetFeature(15000)  # leaves the sequential read where it was
    expect(first + [layer.GetNextFeature().GetFID()] == [0, 1, 2, 3], "GetFeature moved the read")
    for index in (10000, 4096, 0, 19999):
        expect(layer.SetNextByIndex(index) == 0, "SetNextByIndex(%d) failed" % index)
        expect(layer.GetNextFeature().GetFID() == index, "SetNextByIndex(%d)" % index)
    expect(layer.SetNextByIndex(20001) != 0, "SetNextByIndex past the end")
    layer.SetAttributeFilter("ID < 10")
    expect(not layer.TestCapability(ogr.OLCFastFeatureCount), "fast count with a filter")
    want = sum(1 for w in whole if w[1] < 10)
    expect(layer.GetFeatureCount() == want, "filtered count %d, want %d" % (layer.GetFeatureCount(), want))

    # Two layers read in turns give what each gives alone.
    sample = ogr.Open(ARGS.sample)
    alone = {n: [f.GetField(0) for f in sample.GetLayerByName(n)] for n in ("CUSTOMER", "ORDERS")}
    a, b = sample.GetLayerByName("CUSTOMER"), sample.GetLayerByName("ORDERS")
    a.ResetReading()
    b.ResetReading()
    turns = {"CUSTOMER": [], "ORDERS": []}
    while True:
        fa, fb = a.GetNextFeature(), b.GetNextFeature()
        if fa is None and fb is None:
            break
        for name, f in (("CUSTOMER", fa), ("ORDERS", fb)):
            if f is not None:
                turns[name].append(f.GetField(0))
    expect(turns == alone, "interleaved reads differ: %s" % turns)


def test_other_files_stay_theirs():
    """With the plugin loaded, other files open with their own drivers, and the plugin says
    nothing about them; a file named like a database that is none is refused with its reason."""
    d = os.path.join(WORK, "other")
    os.makedirs(d)
    with open(os.path.join(d, "a.csv"), "w") as f:
        f.write("id,name\n1,x\n")
    run(["ogr2ogr", "-f", "ESRI Shapefile", os.path.join(d, "a.dbf"), os.path.join(d, "a.csv")])
    with open(os.path.join(d, "random.bin"), "wb") as f:
        f.write(os.urandom(4096))
    for name, driver in (("a.csv", "CSV"), ("a.dbf", "ESRI Shapefile")):
        p = run(["ogrinfo", "-ro", "-q", os.path.join(d, name)])
        expect("RBASE" not in p.stdout + p.stderr, "%s: %s" % (name, p.stderr))
        p = run(["ogrinfo", "-ro", os.path.join(d, name)])
        expect("using driver `%s'" % driver in p.stdout, "%s: %s" % (name, p.stdout))
    p = run(["ogrinfo", "-ro", os.path.join(d, "random.bin")], check=False)
    expect(p.returncode != 0 and "RBASE" not in p.stderr, "random.bin: %s" % p.stderr)
    shutil.copy(os.path.join(d, "random.bin"), os.path.join(d, "JUNK2.RBF"))
    p = run(["ogrinfo", "-ro", os.path.join(d, "JUNK2.RBF")], check=False)
    expect(p.returncode != 0 and "RBASE" in p.stderr and "structure file" in p.stderr,
           "JUNK2.RBF: %s" % p.stderr)


def test_a_looping_chain(hostile):
    """A chain that comes back to a record read already: every feature once, and none past
    the rows really there, also read from the places the driver kept on the way."""
    from osgeo import ogr
    d = hostile
    ds = ogr.Open(os.path.join(d, "chain_loops_back", "H2.RBF"))
    big = ds.GetLayerByName("BIG")
    expect([f.GetField("C1") for f in big] == list(range(1, 3001)), "BIG read twice or short")
    expect(big.GetFeature(2100).GetField("C1") == 2101, "GetFeature(2100)")
    expect(big.GetFeature(3000) is None and big.GetFeature(3500) is None, "a feature past the loop")
    expect(big.SetNextByIndex(2048) == 0, "SetNextByIndex(2048) failed")
    rest = [f.GetField("C1") for f in iter(big.GetNextFeature, None)]
    expect(rest == list(range(2049, 3001)), "from 2048: %d features" % len(rest))
    self_ = ds.GetLayerByName("SELF")
    expect(self_.GetFeature(0).GetField("WORD") == "self" and self_.GetFeature(1) is None,
           "SELF past its one record")


def test_hostile_files(hostile):
    """The command's malformed databases: each opens with the tables and counts `rbs tables`
    finds, its damage is named in the warnings the command gives, and a database without
    tables is one RBASE error; never a crash or a hang."""
    d = hostile
    checked = 0
    for case in sorted(os.listdir(d)):
        db = os.path.join(d, case, "H2.RBF")
        if not os.path.exists(db):
            continue
        rbs = run([ARGS.rbs, "tables", "--json", "-q", db], check=False)
        p = run(["ogrinfo", "-ro", "-so", "-al", db], check=False)
        expect(p.returncode in (0, 1), "%s: ogrinfo ended with %d" % (case, p.returncode))
        # The command's damage lines, each a GDAL warning of the driver's.
        for line in rbs.stderr.splitlines():
            if line.startswith("rbs: damage: "):
                warning = "Warning 1: RBASE: " + line[len("rbs: damage: "):]
                expect(warning in p.stderr.splitlines(), "%s: no %r in %s" % (case, warning, p.stderr))
        if rbs.returncode not in (0, EXIT_DAMAGE):
            expect(p.returncode == 1 and "ERROR 4: RBASE: " in p.stderr, "%s: %s" % (case, p.stderr))
            continue
        tables = json.loads(rbs.stdout)
        counts = [int(l.split(": ")[1]) for l in p.stdout.splitlines() if l.startswith("Feature Count: ")]
        expect(counts == [t["rows"] for t in tables], "%s: counts %s, rbs %s" % (case, counts, tables))
        checked += 1
    expect(checked > 40, "only %d hostile databases opened" % checked)
    for case, warning in (("chain_ends_early", "table PEOPLE: 2 of 3 stored rows read"),
                          ("data_cut_in_last_record", "that record is left out")):
        p = run(["ogrinfo", "-ro", "-so", "-al", os.path.join(d, case, "H2.RBF")])
        expect(warning in p.stderr, "%s: no damage warning: %s" % (case, p.stderr))


def test_installed():
    """cmake --install puts the plugin in the prefix's plugin directory, where it finds the
    installed filter by itself."""
    prefix = os.path.join(WORK, "prefix")
    run(["cmake", "--install", ARGS.build, "--prefix", prefix])
    plugins = os.path.join(prefix, ARGS.plugin_subdir)
    expect(os.path.exists(os.path.join(plugins, "ogr_RBASE.so")), "no %s/ogr_RBASE.so" % plugins)
    env = dict(ENV, GDAL_DRIVER_PATH=plugins)
    env.pop("RBS_FILTER", None)
    p = subprocess.run(["ogrinfo", "-ro", "-q", ARGS.sample], env=env, capture_output=True,
                       text=True, timeout=60, cwd="/")
    expect(p.returncode == 0 and "1: CUSTOMER" in p.stdout, "installed plugin: %s" % p.stderr)


# ---- PostgreSQL --------------------------------------------------------------------------

def test_postgresql():
    """ogr2ogr into a PostgreSQL server of the command's load tests (tests/cli/test_loads.py:
    a private directory, a Unix socket only, an unprivileged user), read back with psql."""
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "cli"))
    from test_loads import Postgres
    server = Postgres()
    try:
        if server.skipped:
            pytest.skip(server.skipped)

        def quoted(name):
            return '"%s"' % name.replace('"', '""')

        def psql(db, query):
            # Bytes, CSV: every value in the server's text form, nulls empty, CR LF kept.
            p = server.psql(db, "--csv", "-c", query)
            expect(p.returncode == 0, "psql: %s" % p.stderr.decode(errors="replace"))
            return list(csv.reader(io.StringIO(p.stdout.decode("utf-8"), newline="")))

        for db in databases():
            name = server.fresh()
            run(["ogr2ogr", "-f", "PostgreSQL", "PG:host=%s dbname=%s user=postgres" % (server.dir, name),
                 db, "-lco", "LAUNDER=NO", "-lco", "FID=ogc_fid"])
            expected = expected_tables(db)
            got = {table: (names, psql(name, "SELECT %s FROM %s ORDER BY ogc_fid" % (
                ", ".join(quoted(n) for n in names), quoted(table))))
                for table, (names, _, _) in expected.items()}
            compare(expected, got, "PostgreSQL", GDAL_TEXT_DIGITS)
        types = psql("load1", "SELECT column_name || ' ' || data_type FROM information_schema.columns "
                     "WHERE table_name = 'ORDERS' ORDER BY ordinal_position")
        for want in ("ORDDATE date", "ORDTIME time without time zone", "TOTAL numeric",
                     "WEIGHT double precision", "ORDERID integer"):
            expect([want] in types, "PostgreSQL column %r not in %s" % (want, types))
    finally:
        server.stop()
