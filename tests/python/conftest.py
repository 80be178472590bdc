# SPDX-License-Identifier: MIT
# Fixtures of the Python module's tests, beside the shared ones (tests/conftest.py: the bundled
# sample, the writer's database of awkward values, the malformed databases): a database whose
# chains loop back, a benchmark database of 65,534 + 4,466 rows and a copy of it, each made
# once per run, and the rbs command's JSON export of a table, which every value is checked
# against.
import json
import os
import pathlib
import shutil
from decimal import Decimal

import pytest

from fixtures import EXIT, rbs


@pytest.fixture(scope="session")
def looping(hostile):
    """The command's malformed database whose chains loop back: BIG (3000 records of 5000
    stored, the last leading back to the 1000th) and SELF (one record leading to itself)."""
    return os.path.join(hostile, "chain_loops_back", "H2.RBF")


@pytest.fixture(scope="session")
def bench(database):
    return database("bench", rows=70000)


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
    code, out, err = rbs("export", db, table, "-f", "json", *options)
    assert code in (EXIT["ok"], EXIT["damaged"]), err
    return json.loads(out, parse_float=Decimal, parse_int=Decimal)[table]


def tables_json(db):
    code, out, err = rbs("tables", "--json", db)
    assert code == EXIT["ok"], err
    return json.loads(out)
