"""Headless Chromium, driven over the DevTools protocol on a pipe.

Python's standard library only: Chromium reads the protocol's JSON messages,
each ended by a NUL byte, on its file descriptor 3 and answers on 4
(--remote-debugging-pipe). Used by the page's tests, its benchmarks and the
pictures of it.

The browser is the one named by $VAQAPP_CHROMIUM, else the first of
chromium, chromium-browser, google-chrome on PATH. It runs in a fresh
profile that is removed at the end, with --no-sandbox only when running as
root (Chromium refuses root otherwise).
"""
import base64
import functools
import http.server
import json
import os
import select
import shutil
import signal
import subprocess
import tempfile
import threading
import time

FLAGS = [
    "--headless", "--disable-gpu", "--disable-quic", "--no-first-run", "--disable-background-networking",
    "--disable-component-update", "--disable-sync", "--remote-debugging-pipe",
]
NAMES = ["chromium", "chromium-browser", "google-chrome"]


def find_chromium():
    named = os.environ.get("VAQAPP_CHROMIUM")
    if named:
        return named
    for name in NAMES:
        found = shutil.which(name)
        if found:
            return found
    raise RuntimeError("no Chromium: install chromium or name one in VAQAPP_CHROMIUM")


class Chromium:
    """One browser; close() ends it, also when a test has failed."""

    def __init__(self, downloads=None):
        self.profile = tempfile.mkdtemp(prefix="vaqapp-chromium-")
        command_read, self._command_write = os.pipe()  # we write, Chromium reads fd 3
        self._answer_read, answer_write = os.pipe()    # Chromium writes fd 4, we read
        flags = FLAGS + [f"--user-data-dir={self.profile}"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")

        def give_pipes():
            # Duplicated first: either pipe may already sit on 3 or 4, and
            # dup2 leaves its copies open across exec.
            command, answer = os.dup(command_read), os.dup(answer_write)
            os.dup2(command, 3)
            os.dup2(answer, 4)

        self._log = open(os.path.join(self.profile, "chromium.log"), "wb")
        self.process = subprocess.Popen(
            [find_chromium(), *flags, "about:blank"], preexec_fn=give_pipes, close_fds=False,
            start_new_session=True, stdin=subprocess.DEVNULL, stdout=self._log, stderr=self._log)
        os.close(command_read)
        os.close(answer_write)
        self._buffer = b""
        self._last_id = 0
        self.events = []
        if downloads:
            # Each download is saved under its guid, as Browser.downloadWillBegin names it.
            self.send("Browser.setDownloadBehavior", behavior="allowAndName", downloadPath=downloads,
                      eventsEnabled=True)

    def _message(self, deadline):
        while b"\0" not in self._buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self._answer_read], [], [], left)[0]:
                raise TimeoutError("Chromium did not answer in time")
            chunk = os.read(self._answer_read, 1 << 16)
            if not chunk:
                raise EOFError("Chromium closed its pipe")
            self._buffer += chunk
        text, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(text)

    def send(self, method, session=None, timeout=30, **params):
        self._last_id += 1
        message = {"id": self._last_id, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        os.write(self._command_write, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        while True:
            answer = self._message(deadline)
            if answer.get("id") == self._last_id:
                if "error" in answer:
                    raise RuntimeError(f"{method}: {answer['error']}")
                return answer.get("result", {})
            self.events.append(answer)

    def wait_event(self, method, predicate=lambda params: True, timeout=30, session=None):
        """The params of the first event of that method (of that session) that fits."""
        deadline = time.monotonic() + timeout
        while True:
            for index, event in enumerate(self.events):
                if (event.get("method") == method and event.get("sessionId") == session
                        and predicate(event["params"])):
                    return self.events.pop(index)["params"]
            self.events.append(self._message(deadline))

    def forget_events(self, method, session=None):
        self.events = [event for event in self.events
                       if not (event.get("method") == method and event.get("sessionId") == session)]

    def close(self):
        try:
            self.send("Browser.close", timeout=5)
            self.process.wait(5)
        except (OSError, RuntimeError, TimeoutError, EOFError, subprocess.TimeoutExpired):
            try:
                os.killpg(self.process.pid, signal.SIGKILL)  # its own process group, helpers and all
            except ProcessLookupError:
                pass
            self.process.wait()
        for fd in (self._command_write, self._answer_read):
            os.close(fd)
        self._log.close()
        shutil.rmtree(self.profile, ignore_errors=True)

    def __enter__(self):
        return self

    def __exit__(self, *failure):
        self.close()


# Modifier bits of Input.dispatchKeyEvent, and the keys that hold them.
ALT, CTRL, META, SHIFT = 1, 2, 4, 8
MODIFIER_KEYS = [(ALT, "Alt", "AltLeft", 18), (CTRL, "Control", "ControlLeft", 17),
                 (META, "Meta", "MetaLeft", 91), (SHIFT, "Shift", "ShiftLeft", 16)]


class Tab:
    """One page of the browser, width x height CSS pixels at `ratio` device
    pixels each; `phone` makes it a phone's (a mobile viewport, a touch
    screen)."""

    def __init__(self, browser, width=800, height=500, ratio=1, phone=False):
        self.browser = browser
        target = browser.send("Target.createTarget", url="about:blank")["targetId"]
        self.session = browser.send("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.emulate(width, height, ratio, phone)
        if phone:
            self.send("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)

    def emulate(self, width, height, ratio=1, phone=False):
        """The window's size in CSS pixels and its devicePixelRatio."""
        self.send("Emulation.setDeviceMetricsOverride", width=width, height=height, deviceScaleFactor=ratio,
                  mobile=phone)

    def send(self, method, **params):
        return self.browser.send(method, self.session, **params)

    def before_load(self, script):
        """Runs `script` in every document of this tab before the document's own."""
        self.send("Page.addScriptToEvaluateOnNewDocument", source=script)

    def navigate(self, url):
        """Opens url and waits for its load event."""
        self.browser.forget_events("Page.loadEventFired", self.session)
        self.send("Page.navigate", url=url)
        self.browser.wait_event("Page.loadEventFired", session=self.session)

    def evaluate(self, expression, timeout=30):
        """The value of a JavaScript expression, a promise's once it settles."""
        result = self.browser.send("Runtime.evaluate", self.session, timeout=timeout, expression=expression,
                                   awaitPromise=True, returnByValue=True)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            raise RuntimeError(details.get("exception", {}).get("description") or details.get("text"))
        return result["result"].get("value")

    def wait_for(self, expression, timeout=30):
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise TimeoutError(f"still false: {expression}")
            time.sleep(0.01)

    def press(self, key, code, key_code=0, modifiers=0, text=None):
        """One key pressed and let go, the modifier keys held around it."""
        held = [entry for entry in MODIFIER_KEYS if modifiers & entry[0]]
        for _, name, place, number in held:
            self.send("Input.dispatchKeyEvent", type="rawKeyDown", key=name, code=place,
                      windowsVirtualKeyCode=number, modifiers=modifiers)
        down = dict(key=key, code=code, windowsVirtualKeyCode=key_code, modifiers=modifiers)
        if text:
            self.send("Input.dispatchKeyEvent", type="keyDown", text=text, unmodifiedText=text, **down)
        else:
            self.send("Input.dispatchKeyEvent", type="rawKeyDown", **down)
        self.send("Input.dispatchKeyEvent", type="keyUp", **down)
        for _, name, place, number in reversed(held):
            self.send("Input.dispatchKeyEvent", type="keyUp", key=name, code=place, windowsVirtualKeyCode=number)

    def middle_of(self, selector):
        return self.evaluate(f"(() => {{ const r = document.querySelector({json.dumps(selector)})"
                             ".getBoundingClientRect(); return [r.x + r.width / 2, r.y + r.height / 2]; })()")

    def click(self, selector):
        """A mouse click in the middle of the element."""
        x, y = self.middle_of(selector)
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", type=kind, x=x, y=y, button="left", clickCount=1)

    def tap(self, selector):
        """A finger's tap in the middle of the element (a touch screen's)."""
        x, y = self.middle_of(selector)
        self.send("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        self.send("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def insert_text(self, text):
        """Text as an on-screen keyboard or an input method commits it."""
        self.send("Input.insertText", text=text)

    def compose(self, text):
        """An input method's composition so far, not yet committed."""
        self.send("Input.imeSetComposition", text=text, selectionStart=len(text), selectionEnd=len(text))

    def accessible_texts(self, within=None, roles=("StaticText",)):
        """The texts of the page's accessibility tree, in its order (of its
        nodes of those roles); with `within`, those under the node of that
        name."""
        nodes = self.send("Accessibility.getFullAXTree")["nodes"]
        by_id = {node["nodeId"]: node for node in nodes}

        def name(node):
            return node.get("name", {}).get("value") or ""

        def under(node):
            for child in node.get("childIds", []):
                if child in by_id:
                    yield by_id[child]
                    yield from under(by_id[child])
        if within is not None:
            nodes = list(under(next(node for node in nodes if name(node) == within)))
        return [name(node) for node in nodes if name(node) and node.get("role", {}).get("value") in roles]

    def screenshot_data(self, clip=None):
        """A PNG of what the tab shows (of the CSS pixels x, y, width,
        height of `clip`), in device pixels, as base64."""
        params = {"format": "png"}
        if clip:
            params["clip"] = dict(zip(("x", "y", "width", "height"), clip), scale=1)
        return self.send("Page.captureScreenshot", **params)["data"]

    def screenshot(self, path, clip=None):
        with open(path, "wb") as picture:
            picture.write(base64.b64decode(self.screenshot_data(clip)))

    def exceptions(self):
        """The page's uncaught exceptions so far, as text."""
        found = [event["params"]["exceptionDetails"] for event in self.browser.events
                 if event.get("method") == "Runtime.exceptionThrown" and event.get("sessionId") == self.session]
        return [details.get("exception", {}).get("description") or details.get("text") for details in found]


class _QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map, ".wasm": "application/wasm",
                      ".js": "text/javascript"}

    def log_message(self, *arguments):
        pass


class FolderServer:
    """A folder served on 127.0.0.1, on a port of its own, while in use."""

    def __init__(self, folder):
        handler = functools.partial(_QuietHandler, directory=folder)
        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.url = f"http://127.0.0.1:{self.server.server_address[1]}/"
        self._thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self._thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()

    def __enter__(self):
        return self

    def __exit__(self, *failure):
        self.close()
