# SPDX-License-Identifier: MIT
# Fixtures of the Python module's tests: the databases (the bundled sample, the writer's
# database of awkward values, a benchmark database of 65,534 + 4,466 rows, each made once per
# run) and the rbs command's JSON export of a table, which every value is checked against.
# The sample, the awkward values and the malformed databases are every folder's
# (tests/conftest.py).
import json
import os
import pathlib
import shutil
import struct
import subprocess
from decimal import Decimal

import pytest

from fixtures import ARGS, EXIT


def run(*args):
    return subprocess.run(args, check=True, capture_output=True)


# The command's exit code for an export that met damage and wrote all that is in the files.
EXIT_DAMAGE = EXIT["damaged"]


@pytest.fixture(scope="session")
def looping(hostile):
    """The command's malformed database whose chains loop back: BIG (3000 records of 5000
    stored, the last leading back to the 1000th) and SELF (one record leading to itself)."""
    return os.path.join(hostile, "chain_loops_back", "H2.RBF")


@pytest.fixture(scope="session")
def bench(database):
    return database("bench", rows=70000)


@pytest.fixture(scope="session")
def bad_dates(bench, tmp_path_factory):
    """The benchmark database with the dates of rows 500 and 2000 of BENCH001 (its fifth and
    seventh batches of rows) turned into day number 5, outside the years 1 to 9999: damage
    in the middle of a table, with batches after it and more of the same kind."""
    import rbs
    folder = tmp_path_factory.mktemp("bad_dates")
    data = {f.name: bytearray(f.read_bytes()) for f in pathlib.Path(bench).parent.iterdir()}
    for row in (500, 2000):
        (values,) = rbs.open(bench)["BENCH001"].rows(offset=row - 1, limit=1)
        # QTY, RATIO and DAY lie side by side in the record, as int32, double and int32.
        fields = struct.pack("<idi", values[3], values[4], values[5].toordinal() + 1721425)
        (name,) = [n for n, d in data.items() if d.count(fields) == 1]
        at = data[name].find(fields) + 12
        data[name][at:at + 4] = struct.pack("<i", 5)
    for name, d in data.items():
        (folder / name).write_bytes(d)
    return str(folder / "BENCH")


@pytest.fixture(scope="session")
def bench_copy(bench, tmp_path_factory):
    """A second database with the same content, for two databases read at once."""
    folder = tmp_path_factory.mktemp("bench_copy")
    for f in pathlib.Path(bench).parent.iterdir():
        shutil.copy(f, folder / f.name)
    return str(folder / "BENCH")


def export_json(db, table, options=()):
    """The table's rows as `rbs export -f json` gives them: a list of dicts, every number
    as a Decimal, so that nothing is rounded and -0 keeps its sign."""
    done = subprocess.run([ARGS.rbs, "export", db, table, "-f", "json", *options],
                          capture_output=True)
    assert done.returncode in (0, EXIT_DAMAGE), done.stderr
    out = done.stdout
    return json.loads(out, parse_float=Decimal, parse_int=Decimal)[table]


def tables_json(db):
    return json.loads(run(ARGS.rbs, "tables", "--json", db).stdout)
