#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Python module's contenders for compare.sh, and the CSV route a Python user takes
instead, each one command over the same rows:

    python3 bench/python_bench.py BUILD_DIR WHAT PATH

    rows      PATH is a database: every row of every table as a tuple (rbs)
    rows-text the same with money as its exact text, rows(money="text"), as csv.reader has it
    csv-rows  PATH is a folder of the csv export: every row through csv.reader, as strings
    frames    PATH is a database: table.to_pandas() of every table (money as Decimal)
    read-csv  PATH is a folder of the csv export: pandas.read_csv of every file, told the
              dtypes to_pandas gives (integers as Int32, text as string, dates parsed)

BUILD_DIR is the build whose Python package (BUILD_DIR/rbs) is imported. Each prints the
number of rows it read, so that compare.sh can check that every contender read them all.
Needs Debian's python3 with numpy and pandas.
"""
import csv
import os
import sys

build, what, path = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
sys.path.insert(0, build)


def csv_files():
    return [os.path.join(path, name) for name in sorted(os.listdir(path)) if name.endswith(".csv")]


def rows():
    import rbs

    with rbs.open(path) as db:
        return sum(1 for name in db.tables for _ in db[name])


def rows_text():
    import rbs

    with rbs.open(path) as db:
        return sum(1 for name in db.tables for _ in db[name].rows(money="text"))


def csv_rows():
    n = 0
    for f in csv_files():
        with open(f, newline="", encoding="utf-8") as handle:
            reader = csv.reader(handle)
            next(reader)
            for _ in reader:
                n += 1
    return n


def frames():
    import rbs

    with rbs.open(path) as db:
        return sum(len(db[name].to_pandas()) for name in db.tables)


def read_csv():
    import pandas

    typed = {"dtype": {"ID": "Int32", "QTY": "Int32", "NAME": "string", "REMARK": "string"},
             "parse_dates": ["DAY"]}
    return sum(len(pandas.read_csv(f, **typed)) for f in csv_files())


print({"rows": rows, "rows-text": rows_text, "csv-rows": csv_rows, "frames": frames,
       "read-csv": read_csv}[what]())
