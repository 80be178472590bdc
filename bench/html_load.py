#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A page of `rbs export -f html` opened in headless Chromium, as a reader opens it: with
scripts on and off, the time to the first paint (first-contentful-paint), to the end of
parsing with the page's script run (domInteractive: the page is usable), to the load event,
and the renderer's peak memory.

    bench/html_load.py PAGE.html

Drives Chromium over its DevTools pipe with the html test's Page (tests/cli/test_office.py).
"""
import argparse
import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "cli"))
import test_office  # noqa: E402


def renderer_peak_kb(browser_pid):
    """The largest VmHWM of this browser's renderer processes (not another's)."""
    out = subprocess.run(["ps", "-e", "-o", "pid=,ppid=,args="], capture_output=True,
                         text=True).stdout
    procs = [line.split(None, 2) + [""] for line in out.splitlines()]
    ours, peak = {str(browser_pid)}, 0
    for _ in range(4):  # the browser, its zygotes, their children
        ours |= {p[0] for p in procs if p[1] in ours}
    for pid, _, args, *_ in procs:
        if pid not in ours or "--type=renderer" not in args:
            continue
        try:
            with open("/proc/%s/status" % pid) as f:
                for field in f:
                    if field.startswith("VmHWM:"):
                        peak = max(peak, int(field.split()[1]))
        except OSError:
            pass
    return peak


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("page")
    args = parser.parse_args()
    if test_office.CHROMIUM is None:
        sys.exit("html_load.py: Chromium is not installed")
    print("%-8s %10s %10s %10s %12s" % ("scripts", "paint s", "usable s", "load s", "renderer MB"))
    for scripts in (True, False):
        page = test_office.Page(os.path.abspath(args.page), 600, scripts=scripts)
        try:
            times = page.run("""JSON.stringify((function () {
                var n = performance.getEntriesByType("navigation")[0];
                var paint = performance.getEntriesByName("first-contentful-paint")[0];
                return [paint ? paint.startTime : null, n.domInteractive, n.loadEventEnd];
              })())""")
            paint, usable, load = json.loads(times)
            if scripts:  # the script has run: every table has its controls
                assert page.run('document.querySelectorAll(".bar").length === '
                                'document.querySelectorAll("table.data").length')
            print("%-8s %10.2f %10.2f %10.2f %12d" % (
                "on" if scripts else "off", (paint or 0) / 1000, usable / 1000, load / 1000,
                renderer_peak_kb(page.browser.pid) // 1024))
        finally:
            page.close()


if __name__ == "__main__":
    main()
