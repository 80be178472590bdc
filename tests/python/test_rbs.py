# SPDX-License-Identifier: MIT
# The Python module as a user uses it: every value against the rbs command's JSON export of
# the same rows, the pandas frames, chunks, deep offsets, the errors, and two threads at once.
import ast
import datetime
import math
import os
import pathlib
import subprocess
import sys
import threading
import warnings
from decimal import Decimal

import pytest

import rbs
from conftest import export_json, tables_json


def expected_value(kind, value, dates):
    """What the module gives for a value of the JSON export (numbers parsed as Decimal)."""
    if value is None:
        return None
    if kind == "integer":
        return int(value)
    if kind in ("real", "double"):
        return float(value)
    if kind == "money":
        return value
    if kind == "date":
        if dates == "raw":
            return int(value)
        # The export gives a date outside the years 1 to 9999 as its day number, which no
        # datetime.date holds: the module gives None (and warns).
        return datetime.date.fromisoformat(value) if isinstance(value, str) else None
    if kind == "time":
        return None if value == "24:00:00" else datetime.time.fromisoformat(value)
    return value


def same(kind, got, want):
    if kind in ("real", "double") and isinstance(got, float):
        if want is None:  # the export writes a real that is not finite as null
            return not math.isfinite(got)
        return got == want and math.copysign(1, got) == math.copysign(1, want)
    if kind == "money" and want is not None:
        return isinstance(got, Decimal) and str(got) == str(want)
    return type(got) is type(want) and got == want


# (database fixture, rbs.open keywords, the same options for rbs export)
CASES = [
    ("sample", {}, []),
    ("awk", {}, []),
    ("awk", {"encoding": "CP866"}, ["--encoding", "CP866"]),
    ("awk", {"dates": "raw"}, ["--dates", "raw"]),
    ("awk", {"currency_digits": 4}, ["--currency-digits", "4"]),
    ("bench", {}, []),
]


@pytest.mark.parametrize("fixture,options,export_options", CASES,
                         ids=[f"{c[0]}-{'-'.join(c[2]) or 'default'}" for c in CASES])
def test_every_value_as_exported(request, fixture, options, export_options):
    path = request.getfixturevalue(fixture)
    catalog = tables_json(path)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", rbs.DamageWarning)
        with rbs.open(path, **options) as db:
            assert db.tables == [t["name"] for t in catalog]
            for entry in catalog:
                table = db[entry["name"]]
                kinds = [c["type"] for c in entry["columns"]]
                assert [(c.name, c.kind, c.width) for c in table.columns] == \
                    [(c["name"], c["type"], c["width"]) for c in entry["columns"]]
                assert table.row_count == len(table) == entry["rows"]
                want = export_json(path, entry["name"], export_options)
                got = list(table)
                assert len(got) == len(want)
                for row, (values, record) in enumerate(zip(got, want)):
                    assert list(record) == [c.name for c in table.columns]
                    for kind, value, (name, exported) in zip(kinds, values, record.items()):
                        expected = expected_value(kind, exported, options.get("dates"))
                        assert same(kind, value, expected), (entry["name"], row, name, value,
                                                              exported)


def test_damaged_values_are_warnings_and_strict_raises(awk):
    with pytest.warns(rbs.DamageWarning) as caught:
        rows = list(rbs.open(awk)["MY TABLE"])
    messages = [str(w.message) for w in caught]
    assert any("row 6, column PAID at byte" in m and "money value is not a packed decimal" in m
               for m in messages), messages
    assert any("row 6, column BORN at byte" in m and "date outside the years 1 to 9999" in m
               and "(and 1 more like it)" in m for m in messages), messages
    assert any("column AT: time 24:00:00" in m for m in messages), messages
    assert rows[5][4] is None and rows[5][3] is None and rows[6][3] is None
    # A warning says where, as DamageError does; the row as its message counts it.
    places = {(w.message.table, w.message.row, w.message.column) for w in caught}
    assert ("MY TABLE", 6, "PAID") in places and ("MY TABLE", 6, "BORN") in places, places

    with pytest.raises(rbs.DamageError) as raised:
        list(rbs.open(awk, strict=True)["MY TABLE"])
    error = raised.value
    assert isinstance(error, rbs.Error)
    assert (error.table, error.row, error.column) == ("MY TABLE", 6, "BORN")
    assert f"row {error.row}," in str(error)
    assert error.offset > 0 and f"at byte {error.offset}" in str(error)
    with pytest.raises(rbs.DamageError):
        rbs.open(awk, strict=True)["MY TABLE"].to_pandas()


def test_a_cut_data_file(bench, tmp_path):
    """A data file cut inside the first table: only whole records are delivered, the same
    ones the export gives, and the damage is named with its table, row and offset."""
    folder = pathlib.Path(bench).parent
    for f in folder.iterdir():
        data = f.read_bytes()
        (tmp_path / f.name).write_bytes(data[:len(data) // 3] if f.name == "BENCH2.RBF" else data)
    cut = str(tmp_path / "BENCH")
    table = rbs.open(cut)["BENCH001"]
    with pytest.warns(rbs.DamageWarning) as caught:
        rows = list(table)
    assert 0 < len(rows) < table.row_count
    assert [r[0] for r in rows] == [int(r["ID"]) for r in export_json(cut, "BENCH001")]
    messages = " / ".join(str(w.message) for w in caught)
    assert "the data file ends inside row %d" % (len(rows) + 1) in messages, messages
    assert "%d of %d stored rows read" % (len(rows), table.row_count) in messages, messages
    with pytest.raises(rbs.DamageError) as raised:
        list(rbs.open(cut, strict=True)["BENCH001"])
    assert (raised.value.table, raised.value.row) == ("BENCH001", len(rows) + 1)  # the cut record
    assert raised.value.offset is not None
    assert raised.value.column in [c.name for c in table.columns]


def test_a_looping_chain_gives_each_row_once_and_nothing_past_its_end(looping):
    """A chain that comes back to a record read already ends its table there, also for reads
    that start at an offset, from the places an earlier read kept (every 1024 rows)."""
    with pytest.warns(rbs.DamageWarning) as caught:
        db = rbs.open(looping)
        assert [r[0] for r in db["BIG"].rows()] == list(range(1, 3001))
    assert any("loops back after row 3000 to row 1000" in str(w.message) for w in caught)
    with pytest.warns(rbs.DamageWarning):
        db = rbs.open(looping)
        assert list(db["SELF"].rows()) == [(1, "self")]
        assert list(db["SELF"].rows(offset=1)) == []
        assert [r[0] for r in db["BIG"].rows(offset=2100, limit=2)] == [2101, 2102]
        assert [r[0] for r in db["BIG"].rows(offset=2048)] == list(range(2049, 3001))
        assert list(db["BIG"].rows(offset=3500, limit=3)) == []


def test_rows_as_dicts_columns_and_limits(sample):
    orders = rbs.open(sample)["ORDERS"]
    everything = list(orders)
    names = [c.name for c in orders.columns]
    assert list(orders.rows(as_dict=True)) == [dict(zip(names, r)) for r in everything]
    picked = list(orders.rows(columns=["total", "ORDERID"], limit=3, offset=2))
    total, orderid = names.index("TOTAL"), names.index("ORDERID")
    assert picked == [(r[total], r[orderid]) for r in everything[2:5]]
    assert list(orders.rows(offset=len(everything))) == []
    assert list(orders.rows(limit=0)) == []
    with pytest.raises(KeyError):
        orders.rows(columns=["NOPE"])
    with pytest.raises(ValueError):
        orders.rows(offset=-1)


# rows(money=...): what each form makes of a money value given as Decimal by default.
MONEY_FORMS = [("decimal", lambda d: d), ("float", float), ("text", str)]


@pytest.mark.parametrize("form,made", MONEY_FORMS, ids=[f[0] for f in MONEY_FORMS])
def test_rows_money_forms(awk, form, made):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", rbs.DamageWarning)
        for name in rbs.open(awk).tables:
            table = rbs.open(awk)[name]
            money = [i for i, c in enumerate(table.columns) if c.kind == "money"]
            exact = list(table)
            got = list(table.rows(money=form))
            assert len(got) == len(exact)
            for want, row in zip(exact, got):
                for i, value in enumerate(row):
                    if i not in money or want[i] is None:
                        assert value == want[i] and type(value) is type(want[i])
                    else:
                        assert value == made(want[i]) and type(value) is type(made(want[i]))
    with pytest.raises(ValueError, match="money must be"):
        rbs.open(awk)["MY TABLE"].rows(money="cents")


def test_limit_and_offset_deep_into_a_big_table(bench):
    table = "BENCH001"
    everything = list(rbs.open(bench)[table])
    assert len(everything) == 65534
    # Offsets before and after places were saved: a fresh database has none, the second
    # pass starts from them.
    db = rbs.open(bench)
    for offset in (60000, 0, 1023, 1024, 1025, 31337, 60000, 65530, 65533, 65534, 70000):
        got = list(db[table].rows(offset=offset, limit=5))
        assert got == everything[offset:offset + 5], offset
    frame = db[table].to_pandas(offset=65000, limit=10)
    assert list(frame["ID"]) == [r[0] for r in everything[65000:65010]]


def test_to_pandas_types_and_values(sample):
    customers = rbs.open(sample)["CUSTOMER"]
    frame = customers.to_pandas()
    assert {str(k): str(v) for k, v in frame.dtypes.items()} == {
        "CUSTID": "Int32", "NAME": "string", "CITY": "string", "SINCE": "datetime64[ns]",
        "BALANCE": "object", "RATING": "float32", "REMARKS": "string"}
    rows = list(customers)
    assert len(frame) == len(rows)
    for i, row in enumerate(rows):
        for j, name in enumerate(frame.columns):
            cell = frame[name].iloc[i]
            if row[j] is None:
                assert cell is None or cell is pandas_na() or cell != cell, (name, i)
            elif isinstance(row[j], datetime.date):
                assert cell.date() == row[j]
            elif isinstance(row[j], float):
                assert float(cell) == pytest.approx(row[j], rel=1e-7)  # float32 of the same real
            else:
                assert cell == row[j] and type(cell) is type(row[j]) or \
                    int(cell) == row[j], (name, i)

    orders = rbs.open(sample)["ORDERS"].to_pandas(money="float")
    assert str(orders["TOTAL"].dtype) == "float64" and str(orders["WEIGHT"].dtype) == "float64"
    assert orders["TOTAL"].iloc[0] == 123.45
    assert isinstance(orders["ORDTIME"].iloc[0], datetime.time)


def pandas_na():
    import pandas
    return pandas.NA


def test_to_pandas_dates_outside_datetime64_are_dates(awk):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", rbs.DamageWarning)
        frame = rbs.open(awk)["MY TABLE"].to_pandas()
        raw = rbs.open(awk, dates="raw")["MY TABLE"].to_pandas()
    assert frame["BORN"].dtype == object
    assert list(frame["BORN"][:4]) == [datetime.date(2000, 1, 1), datetime.date(1582, 10, 15),
                                       datetime.date(1, 1, 1), datetime.date(9999, 12, 31)]
    assert str(raw["BORN"].dtype) == "Int32" and raw["BORN"][0] == 2451545
    assert frame["AT"][1] is None  # 24:00:00
    assert str(frame["PAID"][0]) == "1234.56"
    empty = rbs.open(awk)["EMPTY"].to_pandas()
    assert len(empty) == 0 and [str(t) for t in empty.dtypes] == ["Int32", "string"]


def test_chunks_have_the_dtypes_of_the_catalog(awk):
    # A date outside datetime64[ns] in one chunk does not make that chunk's column another
    # dtype than the others': it is NaT there, with a warning.
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        chunks = list(rbs.open(awk)["MY TABLE"].to_pandas(chunksize=2))
    assert len({str(c["BORN"].dtype) for c in chunks}) == 1, [c.dtypes for c in chunks]
    assert str(chunks[0]["BORN"].dtype) == "datetime64[ns]"
    assert any("are NaT" in str(w.message) for w in caught)


def test_a_closed_database_starts_no_read(sample):
    db = rbs.open(sample)
    table = db["CUSTOMER"]
    rows = table.rows()
    first = next(rows)
    db.close()
    assert next(rows) != first  # a read begun goes on
    with pytest.raises(ValueError, match="closed"):
        list(table.rows())
    with pytest.raises(ValueError, match="closed"):
        table.to_pandas()


def test_chunks(bench):
    import pandas
    table = rbs.open(bench)["BENCH001"]
    chunks = list(table.to_pandas(chunksize=10000))
    assert [len(c) for c in chunks] == [10000] * 6 + [5534]
    assert all(list(c.dtypes) == list(chunks[0].dtypes) for c in chunks)
    whole = table.to_pandas()
    pandas.testing.assert_frame_equal(pandas.concat(chunks, ignore_index=True), whole)
    assert [len(c) for c in table.to_pandas(chunksize=65534)] == [65534]
    with pytest.raises(ValueError):
        table.to_pandas(chunksize=0)


def test_errors(tmp_path, sample):
    with pytest.raises(FileNotFoundError):
        rbs.open(tmp_path / "NOWHERE")
    junk = tmp_path / "NOTES.TXT"
    junk.write_text("hello, not a database\n" * 100)
    with pytest.raises(rbs.NotDatabaseError) as raised:
        rbs.open(junk)
    assert isinstance(raised.value, rbs.Error) and raised.value.file
    lonely = tmp_path / "LONELY2.RBF"
    lonely.write_bytes(pathlib.Path(sample + "2.RBF").read_bytes())
    with pytest.raises(FileNotFoundError):
        rbs.open(lonely)
    with pytest.raises(LookupError):
        rbs.open(sample, encoding="NO-SUCH-PAGE")
    with pytest.raises(ValueError):
        rbs.open(sample, dates="julian")
    db = rbs.open(sample)
    with pytest.raises(KeyError):
        db["NO SUCH TABLE"]
    with db:
        assert "customer" in db and db["customer"].name == "CUSTOMER"
    assert db.closed
    with pytest.raises(ValueError):
        db["CUSTOMER"]


def test_paths(sample):
    folder, name = os.path.split(sample)
    for path in (sample, pathlib.Path(sample), os.fsencode(sample), sample + "1.RBF",
                 os.path.join(folder, name.lower() + "2.rbf")):
        assert rbs.open(path).tables == ["CUSTOMER", "ORDERS", "PRODUCT", "ARCHIVE"], path


def test_two_databases_read_at_once(bench, bench_copy):
    want = [list(rbs.open(bench)[t]) for t in ("BENCH001", "BENCH002")]
    results = {}

    def read(key, path, table):
        results[key] = list(rbs.open(path)[table])

    threads = [threading.Thread(target=read, args=(i, p, t))
               for i, (p, t) in enumerate([(bench, "BENCH001"), (bench_copy, "BENCH001"),
                                           (bench, "BENCH002"), (bench_copy, "BENCH002")])]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert [results[0], results[2]] == want and [results[1], results[3]] == want


def test_the_gil_is_released_while_the_filter_reads(bench):
    """With the interpreter's switch interval far beyond the test's length, this thread runs
    while the other is inside one call of the module only if that call released the GIL."""
    reader = rbs.open(bench)["BENCH001"]._column_reader(None, None, 0, True)
    started, finished = threading.Event(), threading.Event()
    rounds = 0

    def read():
        started.set()
        reader.read(65534)
        finished.set()

    interval = sys.getswitchinterval()
    sys.setswitchinterval(100)
    try:
        thread = threading.Thread(target=read)
        thread.start()
        started.wait()
        while not finished.wait(0.0005):
            rounds += 1
        thread.join()
    finally:
        sys.setswitchinterval(interval)
    assert rounds >= 2


# Every table's rows of a database, printed as a list: per table the rows given before an
# error, the warnings and the error; run in a process of its own, on one processor or on all
# the process may use ("one" or "all").
READ_EVERYTHING = r"""
import os, sys, warnings
import rbs
path, cpus, strict, limit, offset = sys.argv[1], sys.argv[2], sys.argv[3] == "strict", \
    (None if sys.argv[4] == "-" else int(sys.argv[4])), int(sys.argv[5])
if cpus == "one":
    os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
out = []
with warnings.catch_warnings(record=True) as caught:
    warnings.simplefilter("always")
    with rbs.open(path, strict=strict) as db:
        for name in db.tables:
            rows, error = [], None
            try:
                for row in db[name].rows(limit=limit, offset=offset):
                    rows.append(repr(row))
            except rbs.DamageError as e:
                error = (str(e), e.table, e.row, e.column, e.offset)
            out.append((name, rows, error))
out.append([str(w.message) for w in caught])
print(repr(out))
"""


@pytest.mark.skipif(not hasattr(os, "sched_setaffinity") or len(os.sched_getaffinity(0)) < 2,
                    reason="reading ahead takes two processors, and this process has one")
@pytest.mark.parametrize("fixture,strict,limit,offset", [
    ("awk", "warn", "-", 0),
    ("awk", "strict", "-", 0),
    ("looping", "warn", "-", 0),
    ("looping", "strict", "-", 0),
    ("looping", "warn", "1500", 700),
    ("bench", "warn", "-", 0),
    ("bench", "warn", "2000", 65000),
    ("bad_dates", "warn", "-", 0),
    ("bad_dates", "strict", "-", 0),
    ("bad_dates", "strict", "-", 300),
])
def test_rows_read_ahead_are_the_rows_read_in_line(request, fixture, strict, limit, offset):
    """On two processors the next batch is read while Python makes the objects of one; on one
    everything is read in turn. Both give the same rows, warnings and errors, at the same
    points."""
    path = request.getfixturevalue(fixture)

    def read(cpus):
        done = subprocess.run([sys.executable, "-c", READ_EVERYTHING, path, cpus, strict, limit,
                               str(offset)], capture_output=True, text=True, check=True)
        return ast.literal_eval(done.stdout)

    ahead = read("all")
    assert ahead == read("one")
    assert any(rows for _, rows, _ in ahead[:-1])
    if fixture == "bad_dates" and strict == "strict":  # stopped at row 500's batch, not later
        name, rows, error = ahead[0]
        before = {0: 16 + 32 + 64 + 128 + 256, 300: 16 + 32 + 64}[offset]  # the whole batches
        assert (name, len(rows), error[2]) == ("BENCH001", before, 500), error
        assert "more like it" not in error[0], error


def test_help_and_stubs():
    assert "encoding" in rbs.open.__doc__ and "currency_digits" in rbs.open.__doc__
    assert "chunksize" in rbs.Table.to_pandas.__doc__
    stubs = ast.parse(pathlib.Path(rbs.__file__).with_name("__init__.pyi").read_text())
    stubbed = {node.name for node in stubs.body
               if isinstance(node, (ast.ClassDef, ast.FunctionDef))}
    assert set(rbs.__all__) <= stubbed, set(rbs.__all__) - stubbed


def test_connect_gives_sql_over_every_table(sample):
    import pandas
    if not pathlib.Path(rbs.__file__).with_name("rbs.so").exists():
        pytest.skip("this build has no SQLite extension (RBS_SQLITE=OFF)")
    connection = rbs.connect(pathlib.Path(sample))
    names = [r[0] for r in connection.execute("SELECT name FROM sqlite_master ORDER BY rowid")]
    assert names == rbs.open(sample).tables
    # The values --format sqlite holds: money as exact text, dates and times as text.
    kinds = [c.kind for c in rbs.open(sample)["CUSTOMER"].columns]
    as_sql = {"integer": int, "real": float, "double": float, "money": str}
    customers = export_json(sample, "CUSTOMER")
    assert connection.execute("SELECT * FROM CUSTOMER").fetchall() == [
        tuple(None if v is None else as_sql.get(k, str)(v) for k, v in zip(kinds, c.values()))
        for c in customers]

    frame = pandas.read_sql("SELECT o.ORDERID, c.NAME, o.TOTAL FROM ORDERS o JOIN CUSTOMER c "
                            "ON c.CUSTID = o.CUSTID ORDER BY o.ORDERID", connection)
    by_id = {c["CUSTID"]: c for c in customers}
    want = sorted((int(o["ORDERID"]), by_id[o["CUSTID"]]["NAME"], o["TOTAL"])
                  for o in export_json(sample, "ORDERS") if o["CUSTID"] in by_id)
    assert [(r.ORDERID, r.NAME, None if r.TOTAL is None else Decimal(r.TOTAL))
            for r in frame.itertuples()] == want
    assert all(str(Decimal(r.TOTAL)) == r.TOTAL for r in frame.itertuples() if r.TOTAL)

    with pytest.raises(FileNotFoundError):
        rbs.connect(sample + "-NOWHERE")
