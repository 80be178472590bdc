#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Bounded time on hostile files: `rbs tables -v` and an export in every format of each
malformed database, timed one by one, and the slowest input of each command.

    bench/hostile.py [INPUT_DIR...]

Builds in Release into build-bench/ (as compare.sh does; RBS_BENCH_BUILD names a build tree
to use as it is instead), then reads:
  - every database rbs_hostiledb writes for the hostile-file test (tests/cli/make_hostile.cpp);
  - every input of fuzz_database's form (a byte n, n control bytes, the structure file's
    length as a u16, the structure file, the data file): the fuzz corpus's database seeds, the
    fuzz regressions named database-* and reader-*, and every file of the folders given
    (a fuzz run's corpus), each split into its two files.
Each command runs with a bound of 60 s; outputs go to /dev/shm where there is one. Prints
the slowest input of each command with its time, the slowest overall, and how many inputs
took more than a second (the goal: none).
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.environ.get("RBS_BENCH_BUILD") or os.path.join(ROOT, "build-bench")
FORMATS = [("csv", "out"), ("json", "out.json"), ("jsonl", "out"), ("sql", "out.sql"),
           ("sqlite", "out.sqlite"), ("xlsx", "out.xlsx"), ("html", "out.html")]


def build():
    if os.environ.get("RBS_BENCH_BUILD"):
        return
    subprocess.run(["cmake", "-S", ROOT, "-B", BUILD, "-DCMAKE_BUILD_TYPE=Release",
                    "-DRBS_BUILD_BENCH=OFF"], check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", BUILD, "-j%d" % (os.cpu_count() or 1), "--target",
                    "rbs", "vs_rbs", "rbs_hostiledb"], check=True, stdout=subprocess.DEVNULL)


def split(path, into):
    """An input of fuzz_database's form as DIR/F1.RBF and DIR/F2.RBF; its data file."""
    data = open(path, "rb").read()
    n = data[0] if data else 0
    at = 1 + n
    length = struct.unpack_from("<H", data.ljust(at + 2, b"\0"), at)[0]
    structure = data[at + 2:at + 2 + length]
    rest = data[at + 2 + length:]
    os.makedirs(into, exist_ok=True)
    open(os.path.join(into, "F1.RBF"), "wb").write(structure)
    open(os.path.join(into, "F2.RBF"), "wb").write(rest)
    return os.path.join(into, "F2.RBF")


def inputs(work, folders):
    cases = os.path.join(work, "hostile")
    subprocess.run([os.path.join(BUILD, "tests", "cli", "rbs_hostiledb"), cases], check=True)
    for case in sorted(os.listdir(cases)):
        yield "hostile/" + case, os.path.join(cases, case, "H2.RBF")
    sources = [os.path.join(ROOT, "fuzz", "corpus", "database")]
    regressions = os.path.join(ROOT, "tests", "data", "fuzz-regressions")
    sources += folders
    files = [os.path.join(s, f) for s in sources for f in sorted(os.listdir(s))]
    files += [os.path.join(regressions, f) for f in sorted(os.listdir(regressions))
              if f.startswith(("database-", "reader-"))]
    for i, f in enumerate(files):
        if os.path.getsize(f) <= 65536 + 2:
            shown = os.path.relpath(f, ROOT) if f.startswith(ROOT + os.sep) else f
            yield shown, split(f, os.path.join(work, "inputs", str(i)))


def remove(path):
    if os.path.isdir(path):
        shutil.rmtree(path)
    elif os.path.exists(path):
        os.unlink(path)


def timed(args, out):
    remove(out)
    start = time.perf_counter()
    p = subprocess.run(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=60)
    took = time.perf_counter() - start
    remove(out)
    if p.returncode < 0:
        raise SystemExit("%s ended by signal %d" % (" ".join(args), -p.returncode))
    return took


def main():
    build()
    rbs = os.path.join(BUILD, "cli", "rbs")
    base = "/dev/shm" if os.path.isdir("/dev/shm") else None
    work = tempfile.mkdtemp(prefix="rbs-hostile-bench-", dir=base)
    try:
        slowest, over, count = {}, 0, 0
        for name, db in inputs(work, sys.argv[1:]):
            count += 1
            runs = [("tables -v", [rbs, "tables", "-v", db], "")]
            for fmt, target in FORMATS:
                out = os.path.join(work, target)
                runs.append(("export " + fmt, [rbs, "export", db, "-f", fmt, "-o", out, "-q",
                                               "--force"], out))
            for what, args, out in runs:
                took = timed(args, out or os.path.join(work, "none"))
                over += took > 1.0
                if took > slowest.get(what, (0, ""))[0]:
                    slowest[what] = (took, name)
        print("%d inputs, each read by %d commands" % (count, 1 + len(FORMATS)))
        for what, (took, name) in slowest.items():
            print("  %-14s slowest %.3f s  %s" % (what, took, name))
        took, what, name = max((t, w, n) for w, (t, n) in slowest.items())
        print("slowest overall: %s of %s, %.3f s; %d runs above 1 s" % (what, name, took, over))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
