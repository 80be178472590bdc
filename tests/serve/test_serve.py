# SPDX-License-Identifier: MIT
# rbs serve as its users meet it: a server started on a free loopback port and stopped by
# the test (Ctrl-C, exit 130), its JSON API against rbs export -f json, its downloads
# against rbs export, every refusal of its safety rules on a row of its own, damaged and
# incomplete databases shown as such, and headless Chromium driven through its pages as a
# person would (screenshots in the build's serve-artifacts/).
import http.client
import json
import os
import pathlib
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.parse

import pytest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
import devtools_pipe  # noqa: E402  (tests/devtools_pipe.py)
from fixtures import ARGS, mkdb  # noqa: E402

TIMEOUT = 2  # --timeout: seconds a request may take to arrive


class Server:
    def __init__(self, rbs, *args):
        self.process = subprocess.Popen(
            [rbs, "serve", "--port", "0", "--timeout", str(TIMEOUT), *args],
            stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        first = self.process.stdout.readline()
        url = self.process.stdout.readline().strip()
        assert first.startswith("rbs: serving"), first + self.process.stderr.read()
        parts = urllib.parse.urlsplit(url)
        self.host, self.port = parts.hostname, parts.port
        self.token = urllib.parse.parse_qs(parts.query)["token"][0]
        self.url = url

    def request(self, path, headers=None, token=True, method="GET"):
        """(status, headers, body) of one request, the token as a cookie."""
        c = http.client.HTTPConnection(self.host, self.port, timeout=30)
        h = {"Host": "%s:%d" % (self.host, self.port)}
        if token:
            h["Cookie"] = "rbs_token_%d=%s" % (self.port, self.token)
        h.update(headers or {})
        c.request(method, path, headers=h)
        r = c.getresponse()
        body = r.read()
        c.close()
        return r.status, dict(r.getheaders()), body

    def json(self, path):
        status, _, body = self.request(path)
        assert status == 200, body
        return json.loads(body)

    def stop(self):
        self.process.send_signal(signal.SIGINT)
        assert self.process.wait(timeout=30) == 130
        self.process.stdout.close()
        self.process.stderr.close()


def rbs_out(*args):
    p = subprocess.run([ARGS.rbs, *args], capture_output=True)
    assert p.returncode in (0, 11), p.stderr.decode()
    return p.stdout


@pytest.fixture(scope="module")
def tree():
    """A sample, a longer database, a cut copy of the sample and a lonely structure file."""
    with tempfile.TemporaryDirectory(prefix="rbs-serve-") as d:
        d = pathlib.Path(d)
        sample = pathlib.Path(ARGS.sample)
        (d / "a").mkdir()
        for n in ("1", "2"):
            shutil.copy(str(sample) + n + ".RBF", d / "a")
        mkdb("bench", d / "b", rows=3000)
        (d / "c").mkdir()
        shutil.copy(str(sample) + "1.RBF", d / "c" / "CUT1.RBF")
        (d / "c" / "CUT2.RBF").write_bytes((pathlib.Path(str(sample) + "2.RBF")).read_bytes()[:2345])
        shutil.copy(str(sample) + "1.RBF", d / "c" / "LONELY1.RBF")
        yield d


@pytest.fixture(scope="module")
def server(tree):
    s = Server(ARGS.rbs, "-r", str(tree))
    yield s
    s.stop()


def database(server, name):
    for db in server.json("/.json")["databases"]:
        if os.path.basename(db["path"]).upper().startswith(name):
            return db
    raise AssertionError(name + " not served")


def test_home_lists_every_database_with_its_status(server):
    statuses = {os.path.basename(d["path"]): d["status"]
                for d in server.json("/.json")["databases"]}
    assert statuses["SAMPLE2.RBF"] == "complete"
    assert statuses["CUT2.RBF"] == "damaged"
    assert statuses["LONELY1.RBF"] == "incomplete"
    cut = database(server, "CUT")
    customer = [t for t in cut["tables"] if t["name"] == "CUSTOMER"][0]
    assert (customer["rows"], customer["rows_stored"]) == (4, 6)
    assert any("4 of 6 stored rows read" in d for d in customer["damage"])
    status, _, body = server.request("/")
    assert status == 200 and b"damaged" in body and b"incomplete" in body


def test_tables_and_rows_as_the_json_export(server, tree):
    for name, path in (("SAMPLE", tree / "a" / "SAMPLE2.RBF"), ("CUT", tree / "c" / "CUT2.RBF")):
        db = database(server, name)
        exported = json.loads(rbs_out("export", str(path), "-f", "json"))
        for table in db["tables"]:
            page = server.json(table["url"] + ".json?limit=1000")
            assert page["records"] == exported[table["name"]], table["name"]
            for i, record in enumerate(exported[table["name"]]):
                one = server.json("%s/%d.json" % (table["url"], i + 1))
                assert one["record"] == record
            accept = server.request(table["url"] + "?limit=1000",
                                    headers={"Accept": "application/json"})
            assert json.loads(accept[2])["records"] == exported[table["name"]]


def test_deep_pages_filter_and_sort(server, tree):
    db = database(server, "BENCH")
    table = db["tables"][0]
    exported = json.loads(rbs_out("export", str(tree / "b" / "BENCH2.RBF"), table["name"],
                                  "-f", "json"))[table["name"]]
    assert len(exported) == 3000
    for page in (1, 2, 41, 60, 41):  # 60: the last; 41 again, from a kept place
        got = server.json("%s.json?page=%d&limit=50" % (table["url"], page))
        assert got["records"] == exported[(page - 1) * 50:page * 50], page
        assert got["rows"][0] == (page - 1) * 50 + 1
    column = server.json(table["url"] + ".json?limit=1")["columns"][0]["name"]
    by = sorted(exported, key=lambda r: (r[column] is not None, r[column]), reverse=True)
    got = server.json("%s.json?sort=0&desc=1&limit=20&page=3" % table["url"])
    assert [r[column] for r in got["records"]] == [r[column] for r in by[40:60]]
    value = exported[1234][column]
    got = server.json("%s.json?col=0&eq=%s" % (table["url"], urllib.parse.quote(str(value))))
    assert got["records"] == [r for r in exported if r[column] == value]
    sample = database(server, "SAMPLE")
    customer = [t for t in sample["tables"] if t["name"] == "CUSTOMER"][0]
    got = server.json(customer["url"] + ".json?q=m%C3%9CNCHEN")  # ignoring case
    assert [r["CUSTID"] for r in got["records"]] == [1001]
    assert got["matched"] == 1


def test_downloads_are_the_exports(server, tree):
    sample = tree / "a" / "SAMPLE2.RBF"
    for fmt in ("csv", "jsonl", "html"):
        status, headers, body = server.request("/%s/ORDERS.%s" % (
            database(server, "SAMPLE")["id"], fmt))
        assert status == 200 and headers.get("Transfer-Encoding") == "chunked"
        assert "attachment" in headers["Content-Disposition"]
        if fmt != "html":
            assert body == rbs_out("export", str(sample), "ORDERS", "-f", fmt)
        else:
            assert b"<!DOCTYPE html>" in body and b"50001" in body
    if ARGS.xlsx == "1":
        status, _, body = server.request("/%s/ORDERS.xlsx" % database(server, "SAMPLE")["id"])
        assert status == 200 and body[:2] == b"PK"


def test_search_across_the_archive(server):
    status, _, body = server.request("/search.json?q=m%C3%BCller")
    lines = [json.loads(line) for line in body.decode().splitlines()]
    hits = [h for h in lines if "record" in h]
    assert {h["record"]["NAME"] for h in hits} == {"Hans Müller"}
    assert len(hits) == 2  # the sample and its cut copy
    assert lines[-1]["hits"] == 2
    status, _, body = server.request("/search?q=%3Cscript%3E")
    assert status == 200 and b"<script>" not in body


@pytest.mark.parametrize("path,headers,token,want", [
    ("/", {}, False, 403),                                         # no token
    ("/?token=0123456789abcdef0123456789abcdef", {}, False, 403),  # a wrong token
    ("/", {"Cookie": "rbs_token_1=x"}, False, 403),                # another server's cookie
    ("/", {"Host": "rebound.example:80"}, True, 421),              # DNS rebinding
    ("/", {"Host": "localhost.example"}, True, 421),
    ("/../../../../etc/passwd", {}, True, 404),                    # traversal
    ("/0/..%2F..%2F..%2Fetc%2Fpasswd", {}, True, 404),
    ("/%2e%2e/%2e%2e/etc/passwd", {}, True, 404),
    ("/0/CUSTOMER/../../../etc/passwd", {}, True, 404),
    ("/examples%2FSAMPLE2.RBF", {}, True, 404),
    ("/0/CUSTOMER/0", {}, True, 404),                              # rows are counted from 1
    ("/0/CUSTOMER?page=x", {}, True, 400),
    ("/0/CUSTOMER?limit=100000", {}, True, 400),
])
def test_refusals(server, path, headers, token, want):
    status, got, body = server.request(path, headers=headers, token=token)
    assert status == want, body
    assert b"root:" not in body
    assert "default-src 'none'" in got.get("Content-Security-Policy", "") or status == 421


def test_token_in_the_url_sets_the_cookie(server):
    status, headers, _ = server.request("/?token=" + server.token, token=False)
    assert status == 200
    cookie = headers["Set-Cookie"]
    assert cookie.startswith("rbs_token_%d=%s" % (server.port, server.token))
    assert "HttpOnly" in cookie and "SameSite=Strict" in cookie
    status, _, _ = server.request("/", token=False,
                                  headers={"Authorization": "Bearer " + server.token})
    assert status == 200


def test_only_reading_without_a_body(server):
    assert server.request("/", method="POST")[0] == 405
    assert server.request("/", method="DELETE")[0] == 405


def test_values_are_escaped(server):
    status, _, body = server.request("/0/CUSTOMER?q=%3Cscript%3Ealert(1)%3C/script%3E")
    assert status == 200 and b"<script>" not in body and b"&lt;script&gt;" in body


@pytest.mark.parametrize("sql", [
    "ATTACH 'x.db' AS x",
    "SELECT load_extension('libc.so.6')",
    "CREATE TABLE t (a)",
    "DELETE FROM CUSTOMER",
    "PRAGMA writable_schema = ON",
    "PRAGMA journal_mode = WAL",
    "SELECT rbs_attach('/etc/passwd')",
    "SELECT 1; SELECT 2",
    "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r",
])
def test_refused_statements(server, sql):
    if ARGS.sqlite != "1":
        pytest.skip("this build has no SQLite")
    status, _, body = server.request("/sql.json?q=" + urllib.parse.quote(sql))
    got = json.loads(body)
    assert status == 400 and got["error"], got


def test_a_query(server):
    if ARGS.sqlite != "1":
        pytest.skip("this build has no SQLite")
    got = server.json("/sql.json?q=" + urllib.parse.quote(
        "SELECT NAME FROM SAMPLE.CUSTOMER WHERE CUSTID = 1001"))
    assert got["rows"] == [["Hans Müller"]] and got["error"] is None
    got = server.json("/sql.json?q=" + urllib.parse.quote(
        "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r LIMIT 5000) "
        "SELECT n FROM r"))
    assert len(got["rows"]) == 1000 and got["cut"]


def raw(server, data, wait=TIMEOUT + 8):
    """Sends bytes, reads until the server closes; (reply, seconds)."""
    s = socket.create_connection((server.host, server.port))
    start = time.monotonic()
    s.settimeout(wait)
    reply = b""
    try:
        s.sendall(data)
        while chunk := s.recv(65536):
            reply += chunk
    except (ConnectionResetError, BrokenPipeError):
        pass
    s.close()
    return reply, time.monotonic() - start


def test_an_oversized_request_is_refused(server):
    head = "GET / HTTP/1.1\r\nHost: %s:%d\r\n" % (server.host, server.port)
    filler = "".join("X-Filler-%d: %s\r\n" % (i, "a" * 4000) for i in range(40))
    reply, _ = raw(server, (head + filler + "\r\n").encode())
    assert not reply.startswith(b"HTTP/1.1 200")
    many = "".join("X-%d: a\r\n" % i for i in range(100))
    reply, _ = raw(server, (head + many + "\r\n").encode())
    assert reply.startswith(b"HTTP/1.1 431")


def test_a_slow_client_is_cut_off(server):
    s = socket.create_connection((server.host, server.port))
    start = time.monotonic()
    s.sendall(b"GET / HTTP/1.1\r\n")
    closed = False
    for i in range(40):  # a header byte every half second, for up to 20 seconds
        try:
            s.sendall(b"X")
            time.sleep(0.5)
            s.setblocking(False)
            if s.recv(100) == b"":
                closed = True
                break
        except BlockingIOError:
            pass
        except (ConnectionResetError, BrokenPipeError):
            closed = True
            break
        finally:
            s.setblocking(True)
    s.close()
    assert closed and time.monotonic() - start < TIMEOUT + 6


def test_the_server_answers_meanwhile(server):
    # While slow clients hold connections, others are served.
    holders = [socket.create_connection((server.host, server.port)) for _ in range(4)]
    for h in holders:
        h.sendall(b"GET / HTTP/1.1\r\n")
    assert server.request("/.json")[0] == 200
    for h in holders:
        h.close()


def test_a_person_in_chromium(server):
    """Headless Chromium driven as a person would: the home page, a table, the filter box,
    a deep page, a row's link and the SQL box, each page's screenshot kept."""
    chromium = shutil.which("chromium")
    if chromium is None:
        pytest.skip("Chromium is not installed")
    artifacts = pathlib.Path(ARGS.artifacts)
    artifacts.mkdir(parents=True, exist_ok=True)
    sample = database(server, "SAMPLE")["id"]
    bench = database(server, "BENCH")
    table = "/%d/%s" % (bench["id"], bench["tables"][0]["name"])
    base = "http://%s:%d" % (server.host, server.port)
    page = devtools_pipe.Page(chromium, base + "/?token=" + server.token, 60, size=(1280, 900))

    def shows(name, path, params, *texts):
        """The page at path with the query's params (the others left out) loaded: its
        screenshot taken, its text holding texts."""
        page.wait_for("location.pathname === %s && %s" % (json.dumps(path), " && ".join(
            ["true"] + ["new URLSearchParams(location.search).get(%s) === %s"
                        % (json.dumps(k), json.dumps(v)) for k, v in params.items()])), 30)
        page.screenshot(artifacts / ("serve-%s.png" % name))
        text = page.run("document.body.innerText")
        for t in texts:
            assert t in text, (name, t, text[:2000])
        return text

    def cells(column):
        return page.run("Array.prototype.map.call(document.querySelectorAll('tbody tr'), "
                        "function (r) { return r.cells[%d].textContent; })" % column)

    try:
        shows("home", "/", {"token": server.token}, "damaged", "incomplete", "CUSTOMER")
        page.click('a[href="/%d/CUSTOMER"]' % sample)
        shows("table", "/%d/CUSTOMER" % sample, {}, "Hans Müller", "Björk & Söhne", "page 1 of 1")
        assert cells(0) == ["1", "2", "3", "4", "5", "6"]
        page.type('form.bar input[name="q"]', "müller")
        page.click("form.bar button")
        shows("filter", "/%d/CUSTOMER" % sample, {"q": "müller"}, "(1 row matches)")
        assert cells(0) == ["1"] and "Hans Müller" in cells(2)
        page.click('.crumbs a[href="/%d"]' % sample)
        shows("database", "/%d" % sample, {}, "CUSTOMER", "ORDERS")
        page.click('.crumbs a[href="/"]')
        page.wait_for("location.pathname === '/'", 30)
        page.click('a[href="%s"]' % table)
        shows("bench", table, {}, "page 1 of 60 (3000 rows)")
        page.type('nav input[name="page"]', "50")
        page.press_enter()
        shows("deep", table, {"page": "50"}, "page 50 of 60 (3000 rows)")
        assert cells(0) == [str(n) for n in range(2451, 2501)]
        shown = page.run("Array.prototype.map.call(document.querySelectorAll("
                         "'tbody tr')[9].cells, function (c) { return c.textContent; })")
        page.click('a[href="%s/2460"]' % table)
        text = shows("row", table + "/2460", {})
        want = server.json(table + "/2460.json")["record"]
        assert shown[1:] == [str(v) if v is not None else "" for v in want.values()], shown
        for value in shown[1:]:
            assert value in text
        if ARGS.sqlite == "1":
            page.click('.crumbs a[href="/"]')
            page.wait_for("location.pathname === '/'", 30)
            page.click('a[href="/sql"]')
            page.wait_for("location.pathname === '/sql'", 30)
            page.type("textarea", "SELECT NAME FROM SAMPLE.CUSTOMER WHERE CUSTID = 1001")
            page.click("form button")
            shows("sql", "/sql", {"q": "SELECT NAME FROM SAMPLE.CUSTOMER WHERE CUSTID = 1001"},
                  "Hans Müller")
    finally:
        page.close()
