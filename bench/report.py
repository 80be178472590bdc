# SPDX-License-Identifier: MIT
"""report.py - the comparison's results: tables, the goals checked, a plot, and the table
of the last run in bench/README.md. Called by compare.sh with what it measured:

    report.py --results DIR --readme FILE --cores N --pinned LIST --load "A B C"
              --work DIR ROWS...

For each row count, WORK/ROWS/times.json is hyperfine's export (and times-slow.json that of
the slow contenders' run, where there was one) and WORK/ROWS/memory holds
"name|peak RSS in KiB|input bytes" per contender. Every ratio is one of medians from the
same hyperfine run. Row counts where the peers did not run (compare.sh runs them up to
1,000,000 rows) have no peer columns and no goals against the peers.
"""
import argparse
import datetime
import json
import os
import platform
import re
import shutil
import subprocess

FLOOR = "floor"
OURS = ["filter alone", "rbs csv", "rbs jsonl", "rbs sqlite", "ogr2ogr rbase csv"]
PEERS = ["ogr2ogr csv", "sqlite3 -csv", "sqlite3 -json", "sqlite3 .import", "dbfread csv"]
# The SQLite module's virtual tables, each beside sqlite3 over its own file.
VTAB = {"vtab count(*)": "sqlite3 count(*)", "vtab -csv": "sqlite3 -csv"}
# The Python module, each beside the CSV route over the csv export's files.
PYTHON = {"python rows": "python csv.reader", "python to_pandas": "pandas read_csv"}
EXPORTS = ["rbs csv", "rbs jsonl", "rbs sqlite"]
FLAT = ["rbs html", "rbs xlsx", "vtab -csv", "ogr2ogr rbase csv", "python rows"]  # others whose peak memory must not grow
# One table's export by name; their rows are that table's, not the database's.
BY_NAME = ["rbs csv first table", "rbs csv last table"]
MB = 1e6
TIMES = ["times.json", "times-slow.json"]  # hyperfine's exports of one row count
README_BEGIN = "<!-- comparison:begin -->"
README_END = "<!-- comparison:end -->"


def load_run(work, rows):
    directory = os.path.join(work, str(rows))
    times = {}
    for name in TIMES:
        path = os.path.join(directory, name)
        if os.path.exists(path):
            with open(path) as f:
                times.update({r["command"]: r for r in json.load(f)["results"]})
    memory = {}
    with open(os.path.join(directory, "memory")) as f:
        for line in f:
            name, kib, size = line.rstrip("\n").split("|")
            memory[name] = {"rss_kib": int(kib), "input_bytes": int(size)}
    run = {}
    for name, t in times.items():
        run[name] = {
            "median": t["median"],
            "stddev": t["stddev"] or 0.0,
            "min": t["min"],
            "max": t["max"],
            "runs": len(t["times"]),
            **memory[name],
        }
    return run


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def table(rows, run):
    floor = run[FLOOR]["median"]
    out = [
        "| contender | median | ± σ | runs | rows/s | input MB | MB/s of input | peak RSS | × floor |",
        "|---|--:|--:|--:|--:|--:|--:|--:|--:|",
    ]
    for name, r in run.items():
        out.append(
            "| %s | %.3f s | %.3f s | %d | %s | %.1f | %.0f | %.1f MB | %.1f× |"
            % (
                name,
                r["median"],
                r["stddev"],
                r["runs"],
                "–" if name in BY_NAME else "{:,.0f}".format(rows / r["median"]),
                r["input_bytes"] / MB,
                r["input_bytes"] / MB / r["median"],
                r["rss_kib"] * 1024 / MB,
                r["median"] / floor,
            )
        )
    return out


def ratios(run):
    if not all(peer in run for peer in PEERS):
        return []
    out = [
        "| speed-up of | " + " | ".join(PEERS) + " |",
        "|---|" + "--:|" * len(PEERS),
    ]
    for ours in OURS:
        cells = ["%.1f×" % (run[peer]["median"] / run[ours]["median"]) for peer in PEERS]
        out.append("| %s | %s |" % (ours, " | ".join(cells)))
    return out


def goals(runs):
    """Each goal as (text, measured, holds); holds is None for a figure that is shown, not
    checked."""
    checks = []

    def at_most(text, value, limit):
        checks.append((text % limit, "%.2f×" % value, value <= limit))

    def at_least(text, value, limit):
        checks.append((text % limit, "%.2f×" % value, value >= limit))

    for rows, run in runs.items():
        med = {name: r["median"] for name, r in run.items()}
        tag = "{:,} rows".format(rows)
        at_most(tag + ": filter alone ≤ %g× the floor", med["filter alone"] / med[FLOOR], 2.5)
        at_most(tag + ": rbs csv ≤ %g× the filter alone", med["rbs csv"] / med["filter alone"], 2.5)
        at_most(tag + ": rbs jsonl ≤ %g× the filter alone", med["rbs jsonl"] / med["filter alone"], 3)
        at_most(tag + ": rbs sqlite ≤ %g× the sqlite floor", med["rbs sqlite"] / med["sqlite floor"], 1.3)
        read_decode_write = med["filter alone"] + med["output floor"]
        checks.append(
            (
                tag + ": rbs csv against filter alone + output floor (read, decode, write)",
                "%.2f×" % (med["rbs csv"] / read_decode_write),
                None,
            )
        )
        if all(peer in med for peer in PEERS):
            at_least(tag + ": rbs csv ≥ %g× faster than ogr2ogr", med["ogr2ogr csv"] / med["rbs csv"], 10)
            at_least(tag + ": rbs csv ≥ %g× faster than sqlite3 -csv", med["sqlite3 -csv"] / med["rbs csv"], 2)
            at_least(tag + ": rbs jsonl ≥ %g× faster than sqlite3 -json", med["sqlite3 -json"] / med["rbs jsonl"], 2)
            at_least(
                tag + ": rbs sqlite ≥ %g× faster than sqlite3 .import", med["sqlite3 .import"] / med["rbs sqlite"], 1.5
            )
            # GDAL's CSV writer costs the same either way: the reading is what differs.
            at_least(tag + ": ogr2ogr from R:BASE ≥ %g× as fast as from dBASE",
                     med["ogr2ogr csv"] / med["ogr2ogr rbase csv"], 1)
        for vtab, native in VTAB.items():
            if vtab in med and native in med:
                at_most(tag + ": %s ≤ %%g× %s" % (vtab, native), med[vtab] / med[native], 1.5)
        for ours, route in PYTHON.items():
            if ours in med and route in med:
                at_least(tag + ": %s ≥ %%g× faster than %s" % (ours, route), med[route] / med[ours], 2)
        if "python rows money=text" in med and "python csv.reader" in med:
            checks.append((tag + ": python rows(money=\"text\") against python csv.reader",
                           "%.2f× faster" % (med["python csv.reader"] / med["python rows money=text"]), None))
        speed = rows / med["rbs csv"]
        checks.append(("%s: rbs csv > 1.4 M rows/s" % tag, "{:,.0f} rows/s".format(speed), speed > 1.4e6))
        for name in EXPORTS:
            mb = run[name]["rss_kib"] * 1024 / MB
            checks.append(("%s: %s peak RSS < 8 MB" % (tag, name), "%.1f MB" % mb, mb < 8))
        at_most(tag + ": rbs html ≤ %g× rbs csv", med["rbs html"] / med["rbs csv"], 1.3)
        if "rbs xlsx" in med:
            at_most(tag + ": rbs xlsx ≤ %g× rbs csv", med["rbs xlsx"] / med["rbs csv"], 3)
        if "rbs xlsx" in med and "soffice xlsx" in med:
            at_least(tag + ": rbs xlsx ≥ %g× faster than soffice --convert-to xlsx",
                     med["soffice xlsx"] / med["rbs xlsx"], 5)
    counts = sorted(runs)
    for small, large in zip(counts, counts[1:]):
        scale = large / small
        tag = "{:,} → {:,} rows".format(small, large)
        for name in EXPORTS + [n for n in FLAT if n in runs[small] and n in runs[large]]:
            growth = (runs[large][name]["rss_kib"] - runs[small][name]["rss_kib"]) * 1024 / MB
            checks.append(("%s: %s peak RSS grows < 1 MB" % (tag, name), "%+.2f MB" % growth, growth < 1))
        low, high = 0.8 * scale, 1.2 * scale
        for name in ["filter alone"] + EXPORTS:
            ratio = runs[large][name]["median"] / runs[small][name]["median"]
            checks.append(
                ("%s: %s takes %g to %g× as long" % (tag, name, low, high), "%.1f×" % ratio, low <= ratio <= high)
            )
    # The last table by name costs what its own rows cost and a walk of the catalog, however
    # many tables lie before it; it has at most the first table's rows.
    largest = runs[counts[-1]]
    ratio = largest["rbs csv last table"]["median"] / largest["rbs csv first table"]["median"]
    at_most("{:,} rows: rbs csv of the last table by name ≤ %g× the first table's".format(counts[-1]), ratio, 1.5)
    return checks


def plot(results, runs):
    gnuplot = shutil.which("gnuplot")
    if gnuplot is None:
        return None
    data = os.path.join(results, "rows_per_second.dat")
    counts = sorted(runs)
    # Contenders of every row count, whole-database ones only.
    names = [n for n in runs[counts[0]] if n not in BY_NAME and all(n in runs[c] for c in counts)]
    with open(data, "w") as f:
        f.write("# contender, rows/s at " + ", ".join(str(c) for c in counts) + " rows\n")
        for name in names:
            f.write('"%s" %s\n' % (name, " ".join("%.0f" % (c / runs[c][name]["median"]) for c in counts)))
    png = os.path.join(results, "comparison.png")
    columns = ", ".join(
        "'%s' using %d:xtic(1) title '%s rows'" % (data, i + 2, "{:,}".format(c)) for i, c in enumerate(counts)
    )
    script = "\n".join(
        [
            "set terminal pngcairo size 1100,560 noenhanced" if _has_cairo(gnuplot) else "set terminal png size 1100,560",
            "set output '%s'" % png,
            "set title 'rows per second, medians (higher is better)'",
            "set style data histograms",
            "set style histogram clustered gap 1",
            "set style fill solid 0.8 border -1",
            "set logscale y",
            "set format y '%.0s%c'",
            "set grid ytics",
            "set key top right",
            "set xtics rotate by -30",
            "set bmargin 6",
            "plot " + columns,
        ]
    )
    subprocess.run([gnuplot], input=script, text=True, check=True)
    return png


def _has_cairo(gnuplot):
    probe = subprocess.run([gnuplot, "-e", "set terminal"], capture_output=True, text=True)
    return "pngcairo" in probe.stdout + probe.stderr


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--results", required=True)
    parser.add_argument("--readme", required=True)
    parser.add_argument("--cores", required=True)
    parser.add_argument("--pinned", required=True)
    parser.add_argument("--load", required=True)
    parser.add_argument("--work", required=True)
    parser.add_argument("rows", nargs="+", type=int)
    args = parser.parse_args()

    runs = {rows: load_run(args.work, rows) for rows in args.rows}
    os.makedirs(args.results, exist_ok=True)
    for rows in runs:
        for name in TIMES:
            path = os.path.join(args.work, str(rows), name)
            if os.path.exists(path):
                copy = name.replace("times", "times-%d" % rows)
                shutil.copy(path, os.path.join(args.results, copy))

    when = datetime.datetime.now().astimezone().strftime("%Y-%m-%d %H:%M %Z")
    machine = "%s, %s cores (%s), Linux %s" % (cpu_model(), args.cores, platform.machine(), platform.release())
    lines = [
        "Run of %s on %s. Load average %s when it began; every contender pinned to cores %s."
        % (when, machine, args.load, args.pinned),
        "",
    ]
    for rows, run in runs.items():
        lines += ["**{:,} rows**".format(rows), ""] + table(rows, run) + [""]
        lines += ratios(run) + [""]
    checks = goals(runs)
    lines += ["**Goals**", "", "| goal | measured | holds |", "|---|--:|:-:|"]
    verdict = {True: "yes", False: "**no**", None: "–"}
    lines += ["| %s | %s | %s |" % (text, value, verdict[ok]) for text, value, ok in checks]
    lines.append("")
    png = plot(args.results, runs)
    if png:
        lines += ["![rows per second](results/%s)" % os.path.basename(png), ""]

    with open(os.path.join(args.results, "results.md"), "w") as f:
        f.write("# Side-by-side comparison\n\n" + "\n".join(lines).replace("(results/", "("))
    with open(os.path.join(args.results, "summary.json"), "w") as f:
        json.dump(
            {
                "when": when,
                "machine": machine,
                "load": args.load,
                "pinned": args.pinned,
                "runs": {str(k): v for k, v in runs.items()},
                "goals": [{"goal": t, "measured": v, "holds": ok} for t, v, ok in checks],
            },
            f,
            indent=2,
        )

    with open(args.readme) as f:
        readme = f.read()
    block = README_BEGIN + "\n" + "\n".join(lines) + README_END
    pattern = re.compile(re.escape(README_BEGIN) + ".*?" + re.escape(README_END), re.S)
    readme = pattern.sub(lambda _: block, readme) if pattern.search(readme) else readme + "\n" + block + "\n"
    with open(args.readme, "w") as f:
        f.write(readme)

    checked = [(t, ok) for t, _, ok in checks if ok is not None]
    failed = [t for t, ok in checked if not ok]
    print("goals: %d of %d hold" % (len(checked) - len(failed), len(checked)))
    for text in failed:
        print("  not met: " + text)


if __name__ == "__main__":
    main()
