# SPDX-License-Identifier: MIT
# The pytest side of fixtures.py, for every Python test folder: its options registered, ARGS
# filled, and the databases as fixtures, each made once per run in pytest's temporary folder.
import pytest

import fixtures


def pytest_addoption(parser):
    for option, what in fixtures.OPTIONS.items():
        parser.addoption(option, help=what)


def pytest_configure(config):
    fixtures.configure(config.getoption)


@pytest.fixture(scope="session")
def sample():
    """The bundled sample database."""
    return fixtures.ARGS.sample


@pytest.fixture(scope="session")
def awk(tmp_path_factory):
    """rbs_testdb's AWK database."""
    return fixtures.make_awk(tmp_path_factory.mktemp("awk"))


@pytest.fixture(scope="session")
def hostile(tmp_path_factory):
    """The folder of rbs_hostiledb's malformed databases, a folder per case."""
    return fixtures.make_hostile(tmp_path_factory.mktemp("hostile"))


@pytest.fixture(scope="session")
def database(tmp_path_factory):
    """rbs-mkdb's databases: database(kind, name=None, rows=None) makes one in a folder of its
    own and gives its path."""
    def make(kind, name=None, rows=None):
        return fixtures.mkdb(kind, tmp_path_factory.mktemp(kind), name, rows)
    return make
