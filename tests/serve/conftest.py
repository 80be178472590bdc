# SPDX-License-Identifier: MIT
# The options ctest hands the rbs serve tests (tests/CMakeLists.txt).
def pytest_addoption(parser):
    parser.addoption("--rbs", required=True)
    parser.addoption("--mkdb", required=True)
    parser.addoption("--sample", required=True)
    parser.addoption("--artifacts", required=True)
    parser.addoption("--sqlite", default="0")
    parser.addoption("--xlsx", default="0")
