#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""A bounded load loop against a running `rbs serve` on 127.0.0.1 (bench/serve.sh starts it).

    serve_load.py --port P --token T --pid PID [--requests N] [--seconds S] NAME=PATH...

For each concurrency (1, 8, 64) and each page NAME=PATH: CONCURRENCY clients at once, each
in a thread of its own, each request on a connection of its own (as many users would), until
N requests are done or S seconds have passed, whichever comes first. Prints a Markdown table:
requests per second, p50 and p99 latency (ms), and the server's peak resident memory
(VmHWM in /proc/PID/status) after each row, so that a growth under load shows. The client
runs in processes of its own (up to 8, threads within each) so that one Python interpreter
does not bound what is measured.
"""
import argparse
import concurrent.futures
import http.client
import multiprocessing
import threading
import time

CONCURRENCY = (1, 8, 64)


def fetch(port, token, path):
    c = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    c.request("GET", path, headers={"Authorization": "Bearer " + token,
                                    "Host": "127.0.0.1:%d" % port, "Connection": "close"})
    r = c.getresponse()
    size = len(r.read())
    c.close()
    if r.status != 200:
        raise RuntimeError("%s: HTTP %d" % (path, r.status))
    return size


def worker(port, token, path, threads, requests, deadline):
    """(start, end, latencies), in seconds, of up to `requests` requests from `threads`
    threads, until deadline (time.time()): measured here, where the process pool's own
    start and hand-over do not count."""
    latencies, lock, left = [], threading.Lock(), [requests]
    start = time.time()

    def loop():
        while time.time() < deadline:
            with lock:
                if left[0] == 0:
                    return
                left[0] -= 1
            start = time.perf_counter()
            fetch(port, token, path)
            took = time.perf_counter() - start
            with lock:
                latencies.append(took)

    pool = [threading.Thread(target=loop) for _ in range(threads)]
    for t in pool:
        t.start()
    for t in pool:
        t.join()
    return start, time.time(), latencies


def peak_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    return 0


def percentile(sorted_values, p):
    return sorted_values[min(len(sorted_values) - 1, int(p / 100 * len(sorted_values)))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--token", required=True)
    parser.add_argument("--pid", type=int, required=True)
    parser.add_argument("--requests", type=int, default=2000)
    parser.add_argument("--seconds", type=float, default=10)
    parser.add_argument("pages", nargs="+")
    args = parser.parse_args()
    pages = [p.split("=", 1) for p in args.pages]
    for _, path in pages:  # each page once before: what is measured is not the first visit
        fetch(args.port, args.token, path)
    print("| page | clients | requests | per second | p50 ms | p99 ms | server VmHWM MiB |")
    print("|---|---|---|---|---|---|---|")
    context = multiprocessing.get_context("fork")
    with concurrent.futures.ProcessPoolExecutor(8, mp_context=context) as pool:
        for name, path in pages:
            for clients in CONCURRENCY:
                processes = min(clients, 8)
                deadline = time.time() + args.seconds
                jobs = [pool.submit(worker, args.port, args.token, path,
                                    clients // processes + (i < clients % processes),
                                    args.requests // processes + (i < args.requests % processes),
                                    deadline)
                        for i in range(processes)]
                results = [j.result() for j in jobs]
                latencies = sorted(x for r in results for x in r[2])
                took = max(r[1] for r in results) - min(r[0] for r in results)
                print("| %s | %d | %d | %.0f | %.1f | %.1f | %.1f |" % (
                    name, clients, len(latencies), len(latencies) / took,
                    percentile(latencies, 50) * 1000, percentile(latencies, 99) * 1000,
                    peak_kib(args.pid) / 1024), flush=True)


if __name__ == "__main__":
    main()
