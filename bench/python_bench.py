#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python module against the CSV route a Python user takes instead, on the same rows.

    python3 bench/python_bench.py BUILD_DIR [ROWS]        (ROWS: 1000000 by default)

Writes the benchmark database (rbs-mkdb bench: 65,534-row tables) and its CSV export (one
file per table) into a scratch folder, then over every table, best of three runs each:
  - iterating every row as tuples (rbs) against csv.reader over the CSV files, as strings
    and with each field converted to the value the module gives;
  - table.to_pandas(money="float") against pandas.read_csv of the CSV files, and
    to_pandas() (money as Decimal) against read_csv told the same dtypes;
and the peak memory (max RSS, in a child process of its own) of a to_pandas(chunksize=65534)
loop over the first 100,000 rows and over all of them. Needs Debian's python3 with numpy and
pandas; PYTHONPATH is set to BUILD_DIR for the module.
"""
import csv
import datetime
import os
import subprocess
import sys
import tempfile
import time
from decimal import Decimal

build = os.path.abspath(sys.argv[1])
rows = int(sys.argv[2]) if len(sys.argv) > 2 else 1_000_000
sys.path.insert(0, build)
import pandas  # noqa: E402

import rbs  # noqa: E402


def best(f, runs=3):
    times = []
    for _ in range(runs):
        start = time.perf_counter()
        f()
        times.append(time.perf_counter() - start)
    return min(times)


def rbs_rows(db):
    n = 0
    for name in db.tables:
        for _ in db[name]:
            n += 1
    assert n == rows, n


def csv_rows(files):
    n = 0
    for f in files:
        with open(f, newline="", encoding="utf-8") as handle:
            reader = csv.reader(handle)
            next(reader)
            for _ in reader:
                n += 1
    assert n == rows, n


def csv_typed_rows(files):
    """csv.reader, each field made the value the module gives."""
    date, clock = datetime.date.fromisoformat, datetime.time.fromisoformat
    kinds = [int, str, Decimal, int, float, date, clock, str]
    n = 0
    for f in files:
        with open(f, newline="", encoding="utf-8") as handle:
            reader = csv.reader(handle)
            next(reader)
            for row in reader:
                tuple(k(v) if v else None for k, v in zip(kinds, row))
                n += 1
    assert n == rows, n


def rbs_frames(db, money):
    assert sum(len(db[name].to_pandas(money=money)) for name in db.tables) == rows


# read_csv as it guesses (money as float64, dates and text as object), and told the types
# to_pandas gives (text as string, integers as Int32, dates parsed).
TYPED = {"dtype": {"ID": "Int32", "QTY": "Int32", "NAME": "string", "REMARK": "string"},
         "parse_dates": ["DAY"]}


def csv_frames(files, options):
    assert sum(len(pandas.read_csv(f, **options)) for f in files) == rows


PEAK = """
import resource, sys
sys.path.insert(0, sys.argv[1])
import rbs
db, left = rbs.open(sys.argv[2]), int(sys.argv[3])
for name in db.tables:
    for frame in db[name].to_pandas(chunksize=65534, limit=left):
        left -= len(frame)
    if left == 0:
        break
print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)
"""


def peak_kib(path, n):
    out = subprocess.run([sys.executable, "-c", PEAK, build, path, str(n)], check=True,
                         capture_output=True, text=True).stdout
    return int(out)


with tempfile.TemporaryDirectory(dir="/dev/shm" if os.path.isdir("/dev/shm") else None) as tmp:
    subprocess.run([os.path.join(build, "writer", "rbs-mkdb"), "bench", tmp, "--rows",
                    str(rows)], check=True)
    path = os.path.join(tmp, "BENCH")
    subprocess.run([os.path.join(build, "cli", "rbs"), "export", path, "-f", "csv", "-o",
                    os.path.join(tmp, "csv")], check=True)
    db = rbs.open(path)
    files = [os.path.join(tmp, "csv", name + ".csv") for name in db.tables]
    results = [
        ("rows as tuples", best(lambda: rbs_rows(db)), best(lambda: csv_rows(files)),
         "csv.reader"),
        ("rows as typed tuples", best(lambda: rbs_rows(db)), best(lambda: csv_typed_rows(files)),
         "csv.reader, each field converted"),
        ("to_pandas(money=\"float\")", best(lambda: rbs_frames(db, "float")),
         best(lambda: csv_frames(files, {})), "pandas.read_csv"),
        ("to_pandas() (Decimal money)", best(lambda: rbs_frames(db, "decimal")),
         best(lambda: csv_frames(files, TYPED)), "read_csv with the same dtypes"),
    ]
    print(f"{rows} rows, {len(db.tables)} tables")
    print("| what | rbs | CSV route | rbs faster by |")
    print("|---|---|---|---|")
    for what, ours, theirs, route in results:
        print(f"| {what} | {ours:.3f} s | {theirs:.3f} s ({route}) | {theirs / ours:.1f}x |")
    small = min(rows, 100_000)
    print(f"peak memory of a chunksize loop: {peak_kib(path, small) // 1024} MiB over {small} "
          f"rows, {peak_kib(path, rows) // 1024} MiB over {rows}")
