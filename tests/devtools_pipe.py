# SPDX-License-Identifier: MIT
# A page open in headless Chromium, driven over the DevTools protocol on a pipe
# (--remote-debugging-pipe: JSON messages ending in a NUL, commands on the browser's fd 3,
# answers on its fd 4), so that a test can load, type, click and look as a person would.
# Shared by the tests of the html export (cli/test_office.py) and of rbs serve
# (serve/test_serve.py).
import base64
import fcntl
import json
import os
import subprocess
import tempfile
import time


class ProtocolError(AssertionError):
    """An error answer of the browser."""


# What the browser answers to a script run in a page that a click or a form is replacing:
# no fault, the new page is not there yet.
NAVIGATING = ("Inspected target navigated or closed", "Execution context was destroyed",
              "Cannot find context with specified id")


class Page:
    def __init__(self, chromium, url, timeout, scripts=True, size=None, before=None):
        """before: a script run in the page before any of its own, as it starts loading."""
        self.profile = tempfile.TemporaryDirectory(prefix="rbs-chromium-")
        # Above 4, so that putting them at 3 and 4 in the child overwrites neither.
        commands, self.commands = (fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in os.pipe())
        self.answers, answers = (fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10) for fd in os.pipe())

        def at_3_and_4():
            os.dup2(commands, 3)
            os.dup2(answers, 4)

        self.browser = subprocess.Popen(
            [chromium, "--headless", "--no-sandbox", "--disable-gpu", "--remote-debugging-pipe",
             "--user-data-dir=" + self.profile.name]
            + (["--window-size=%d,%d" % size] if size else []),
            pass_fds=(3, 4), preexec_fn=at_3_and_4,
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(commands)
        os.close(answers)
        self.pending, self.last, self.session = b"", 0, None
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target,
                                 flatten=True)["sessionId"]
        if not scripts:
            self.call("Emulation.setScriptExecutionDisabled", value=True)
        if before is not None:
            self.call("Page.enable")
            self.call("Page.addScriptToEvaluateOnNewDocument", source=before)
        self.call("Page.navigate", url=url)
        # Loaded: the page (not the blank one a new tab starts with), and its script run.
        self.wait_for("location.href === %s" % json.dumps(url), timeout)

    def call(self, method, **params):
        self.last += 1
        message = {"id": self.last, "method": method, "params": params}
        if not method.startswith(("Target.", "Browser.")):
            message["sessionId"] = self.session
        os.write(self.commands, json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in self.pending:
                chunk = os.read(self.answers, 1 << 16)
                assert chunk, "Chromium went away"
                self.pending += chunk
            line, self.pending = self.pending.split(b"\0", 1)
            answer = json.loads(line)
            if answer.get("id") == self.last:
                if "error" in answer:
                    raise ProtocolError(answer)
                return answer["result"]

    def settled(self, method, **params):
        """call(), asked again while the page is being replaced (a slow build's server can
        still be sending the page a click asked for): at most for 30 s."""
        deadline = time.monotonic() + 30
        while True:
            try:
                return self.call(method, **params)
            except ProtocolError as e:
                if not any(words in str(e) for words in NAVIGATING) or time.monotonic() > deadline:
                    raise
            time.sleep(0.1)

    def run(self, expression):
        """The value of a script run in the page (by the test: also with the page's own
        scripts off)."""
        result = self.settled("Runtime.evaluate", expression=expression, returnByValue=True)
        assert "exceptionDetails" not in result, result
        return result["result"].get("value")

    def wait_for(self, condition, timeout):
        """Until the script `condition` holds in a page whose loading is complete (a page that
        a click or a form has started to replace is not yet the one wanted)."""
        deadline = time.monotonic() + timeout
        while True:
            try:
                if self.run("document.readyState === 'complete' && (%s)" % condition):
                    return
            except AssertionError as e:
                if not any(words in str(e) for words in NAVIGATING):
                    raise
            assert time.monotonic() < deadline, "not within %g s: %s" % (timeout, condition)
            time.sleep(0.05)

    def click(self, selector):
        """A click of the mouse in the middle of the first element that selector finds,
        scrolled into view."""
        x, y = self.run("""(function () {
            var e = document.querySelector(%s);
            e.scrollIntoView({block: "center"});
            var r = e.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2];
          })()""" % json.dumps(selector))
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left",
                      clickCount=1)

    def type(self, selector, text):
        """Text typed into the box that selector finds, after a click into it."""
        self.click(selector)
        self.call("Input.insertText", text=text)

    def press_enter(self):
        for kind in ("keyDown", "keyUp"):
            self.call("Input.dispatchKeyEvent", type=kind, key="Enter", code="Enter",
                      windowsVirtualKeyCode=13, **({"text": "\r"} if kind == "keyDown" else {}))

    def screenshot(self, path):
        with open(path, "wb") as f:
            f.write(base64.b64decode(self.settled("Page.captureScreenshot", format="png")["data"]))

    def close(self):
        self.call("Browser.close")
        self.browser.wait(timeout=60)
        os.close(self.commands)
        os.close(self.answers)
        self.profile.cleanup()
