# SPDX-License-Identifier: MIT
"""What every Python test folder shares: the build under test, its programs run as a user runs
them, the databases the writer's programs make, and scratch folders.

ctest hands each suite the paths it needs as options (tests/*/CMakeLists.txt); conftest.py
registers every option of OPTIONS and fills ARGS from them before any test module is imported,
so a module may read ARGS at import time. ARGS.NAME is the option --NAME (dashes as
underscores); one a suite was not given fails the test that reads it, naming it. By hand:

    python3 -m pytest tests/cli/test_command.py --rbs build/cli/rbs --mkdb build/writer/rbs-mkdb \
        --testdb build/tests/cli/rbs_testdb --man cli/rbs.1 --sqlite 1

This module needs no pytest: the benchmarks import the tests' helpers through it too.
"""
import os
import subprocess
import tempfile

# The options, each with what it names. Paths are of the build's programs and files; the
# features say what the build has, "1" or "0" (a feature not given is "0").
OPTIONS = {
    "--rbs": "the rbs command",
    "--mkdb": "rbs-mkdb, the writer's command",
    "--testdb": "rbs_testdb: the database of awkward values (AWK) and LOADS",
    "--hostiledb": "rbs_hostiledb: the malformed databases, a folder per case",
    "--officedb": "rbs_officedb: the database of the office formats' awkward values",
    "--doorsdb": "rbs_doorsdb: the databases every door is checked against",
    "--long-sheet": "rbs_long_sheet: a workbook longer than a worksheet",
    "--sample": "the bundled sample database (examples/SAMPLE, or one of its files)",
    "--man": "the man page (cli/rbs.1)",
    "--filter-library": "the filter library",
    "--extension": "the SQLite extension",
    "--marker-library": "a library the SQLite extension must not load (sqlite/)",
    "--plugin-dir": "the folder of the GDAL plugin",
    "--plugin-subdir": "where cmake --install puts the GDAL plugin, under the prefix",
    "--planted": "a DLL planted in the current folder (windows/)",
    "--build": "the build folder",
    "--artifacts": "a folder for the screenshots and files a person may look at afterwards",
    "--emulator": "the cross build's emulator, its words separated by ;",
    "--preload": "the sanitizers' run time, for LD_PRELOAD of the programs the test runs",
    "--no-load": "why the build's libraries cannot be loaded into this machine's programs",
    "--sqlite": "1: the build has SQLite (--format sqlite, rbs query, the extension)",
    "--xlsx": "1: the build has --format xlsx",
    "--sha256": "1: the build takes the manifest's digests",
}
FEATURES = ("--sqlite", "--xlsx", "--sha256")

# The command's exit codes.
EXIT = {"ok": 0, "usage": 2, "no_file": 3, "not_db": 4, "no_structure": 5, "unreadable": 6,
        "exists": 7, "write": 8, "no_table": 9, "no_filter": 10, "damaged": 11,
        "some_failed": 12, "interrupted": 130}


class MissingOption(AttributeError):
    pass


class Build:
    """The options given (ARGS): ARGS.rbs, ARGS.emulator (a list of words), ARGS.sqlite."""

    def __getattr__(self, name):
        raise MissingOption("this test needs --" + name.replace("_", "-"))


ARGS = Build()


def configure(getoption):
    """Fills ARGS from the command line; getoption("--rbs") gives an option's value or None."""
    for option in OPTIONS:
        value = getoption(option)
        if option in FEATURES:
            value = value or "0"
        if value is not None:
            setattr(ARGS, option[2:].replace("-", "_"), value)
    ARGS.emulator = [word for word in (getoption("--emulator") or "").split(";") if word]


def built(program, *args):
    """The command line of one of the build's programs (under the emulator of a cross build)."""
    return [*ARGS.emulator, program, *args]


def rbs(*args, env=None, input=None, timeout=120):
    """Runs rbs; returns (exit code, stdout bytes, stderr text)."""
    p = subprocess.run(built(ARGS.rbs, *args), capture_output=True, env=env, input=input,
                       timeout=timeout)
    return p.returncode, p.stdout, p.stderr.decode()


def scratch(prefix="rbs-"):
    """A new empty folder of the system's temporary folder, which the test removes. Not in
    pytest's (tmp_path), which only this user may enter: some tests run the command as
    another user, and servers as theirs."""
    return tempfile.mkdtemp(prefix=prefix)


# The databases the writer's programs make, each into a folder of its own.

def mkdb(kind, folder, name=None, rows=None):
    """rbs-mkdb's database KIND (sample, bench) in folder; its path without digit and
    extension."""
    os.makedirs(folder, exist_ok=True)
    args = [kind, str(folder)] + (["--name", name] if name else []) + \
        (["--rows", str(rows)] if rows else [])
    subprocess.run(built(ARGS.mkdb, *args), check=True)
    return os.path.join(str(folder), name or kind.upper())


def make_awk(folder):
    """rbs_testdb's databases in folder: AWK (every kind of value, the awkward ones, and what
    it holds in folder/expected.json) and LOADS; the path of AWK."""
    subprocess.run(built(ARGS.testdb, str(folder)), check=True)
    return os.path.join(str(folder), "AWK")


def make_hostile(folder):
    """rbs_hostiledb's malformed databases: folder/CASE/H1.RBF, H2.RBF, H3.RBF per case."""
    subprocess.run(built(ARGS.hostiledb, str(folder)), check=True)
    return str(folder)
