"""Helpers for end-to-end tests that run inside the world (tests/e2e/world).

The world's fixture server writes what it sees to three files in $WORLD:
reports.log (what the fixture pages report: "loaded", "unload", step results),
requests.log (every HTTP request to ports 443 and 80) and opened.txt (every
address the fake default browser was asked to open). `Cursor` reads them from
a point on, so that a test looks only at what happened after it started.

Pages take steps: a step is the body of an async JavaScript function, queued
on the fixture server's control port for the pages that match a target
(see fixture_server.py) and answered through reports.log. `run_step` queues
one and waits for its value.

The program under test is started with `App` (path from HARROWLIGHT_BIN);
its windows are found through the X server (`App.windows`).

Every wait has a deadline; nothing sleeps for a fixed time to wait for
something. The only fixed time is `assert_never`'s observation window, which
checks that something does not happen.
"""

import contextlib
import json
import os
import re
import signal
import subprocess
import unittest
import urllib.request
from dataclasses import dataclass
from pathlib import Path

from Xlib import X
from Xlib.display import Display

# The tests take the bounded waits from here.
from waiting import TIMEOUT, Timeout, assert_never, wait_for  # noqa: F401

WORLD = Path(os.environ["WORLD"])
CONTROL = os.environ.get("WORLD_CONTROL", "http://127.0.0.1:8765")
APEX = "harrowlight.cloud"
CONSOLE_URL = f"https://{APEX}/services"
PRODUCT_NAME = "Harrowlight"
STARTUP_FAILURE = "Harrowlight 데스크톱 앱 시작 실패: "
ARTIFACTS = Path(os.environ.get("E2E_ARTIFACTS") or WORLD / "artifacts")

# ---------------------------------------------------------------------------
# The world's records


def _lines(path):
    try:
        with open(path, encoding="utf-8") as f:
            text = f.read()
    except FileNotFoundError:
        return []
    # A line still being written has no newline yet; it counts once it has.
    return text.split("\n")[:-1]


def _json_lines(path):
    records = []
    for line in _lines(path):
        try:
            records.append(json.loads(line))
        except ValueError:
            pass
    return records


def _matching(records, match):
    return [r for r in records if all(r.get(k) == v for k, v in match.items())]


class Cursor:
    """The world's records from the moment the cursor was made on."""

    def __init__(self):
        self.reports_at = len(_lines(WORLD / "reports.log"))
        self.requests_at = len(_lines(WORLD / "requests.log"))
        self.opened_at = len(_lines(WORLD / "opened.txt"))

    def reports(self, **match):
        return _matching(_json_lines(WORLD / "reports.log")[self.reports_at:], match)

    def requests(self, **match):
        return _matching(_json_lines(WORLD / "requests.log")[self.requests_at:], match)

    def opened(self):
        return _lines(WORLD / "opened.txt")[self.opened_at:]

    def wait_report(self, timeout=TIMEOUT, where=None, **match):
        """The first report matching every key=value and where(report)."""
        def find():
            for r in self.reports(**match):
                if where is None or where(r):
                    return r
            return None
        return wait_for(find, timeout, f"a report {match}")

    def wait_loaded(self, href=None, prefix=None, timeout=TIMEOUT, **match):
        def where(r):
            if href is not None and r.get("href") != href:
                return False
            return prefix is None or r.get("href", "").startswith(prefix)
        what = href or prefix or match
        return wait_for(lambda: next((r for r in self.reports(event="loaded", **match) if where(r)), None),
                        timeout, f"a page loaded from {what}")

    def wait_opened(self, address, timeout=TIMEOUT):
        return wait_for(lambda: address in self.opened(), timeout,
                        f"the default browser to be asked for {address}")


# ---------------------------------------------------------------------------
# Page steps


class StepFailed(AssertionError):
    pass


def _control(path, value):
    request = urllib.request.Request(CONTROL + path, data=json.dumps(value).encode(),
                                     headers={"Content-Type": "application/json"})
    with urllib.request.urlopen(request, timeout=10) as answer:
        return json.loads(answer.read())


def queue_step(code, target=None):
    """Queues a step for the first page matching target; gives its id."""
    return _control("/control/step", {"code": code, "target": target or {"role": "main"}})["id"]


def cancel_step(step_id):
    return _control("/control/cancel", {"id": step_id})["cancelled"]


def reset_steps():
    """Drops every queued step and answers every held request."""
    _control("/control/reset", {})


def release(name):
    """Answers the requests that a page made with ?hold=name."""
    _control("/control/release", {"name": name})


def step_result(step_id, timeout=TIMEOUT):
    """Waits for a queued step's report; cancels the step if none comes."""
    cursor = Cursor()
    cursor.reports_at = 0
    try:
        return cursor.wait_report(timeout=timeout, event="step", step=step_id)
    except Timeout:
        cancel_step(step_id)
        raise Timeout(f"no page answered step {step_id} within {timeout:g} s")


def run_step(code, target=None, timeout=TIMEOUT):
    """Runs code in a page (the main window's, by default) and gives its value."""
    report = step_result(queue_step(code, target), timeout)
    if not report.get("ok"):
        raise StepFailed(f"step failed in {report.get('href')}: {report.get('error')}")
    return report.get("value")


def js(value):
    """A JavaScript literal for a Python string, number, list or dict."""
    return json.dumps(value)


# What a bridge step has at hand: `hl` (the internals), `api` (the public
# interface) and `outcome(promise)`, a call's outcome as JSON.
BRIDGE_PRELUDE = r"""
const hl = window.__HARROWLIGHT_INTERNALS__;
const api = window.__HARROWLIGHT__;

// A byte buffer cannot cross as itself.
function shape(value) {
  if (value instanceof ArrayBuffer) return {ArrayBuffer: value.byteLength};
  return value === undefined ? null : value;
}
function outcome(promise) {
  return promise.then((value) => ({ok: true, value: shape(value)}),
                      (error) => ({ok: false, error: shape(error)}));
}
"""


def bridge_step(code, target=None, timeout=TIMEOUT):
    """Runs code, after BRIDGE_PRELUDE, in a page (the main window's, by
    default); gives its value."""
    return run_step(BRIDGE_PRELUDE + code, target, timeout)


# The outcome of a call that succeeded with nothing to give.
OK = {"ok": True, "value": None}


def notify(payload):
    """desktop_notify called by the main window's page; gives its outcome."""
    return bridge_step(f"return await outcome(hl.invoke('desktop_notify', {js(payload)}))")


def add_cover_frames(chain, target=None):
    """Frames in frames (ids cover0, cover1, ...), each covering the page or
    frame it is in; gives the innermost frame's run_step target."""
    for n, url in enumerate(chain):
        cursor = Cursor()
        run_step(f"const f = document.createElement('iframe'); f.src = {js(url)}; f.id = 'cover{n}';"
                 " f.style = 'position:fixed;inset:0;width:100%;height:100%;border:0;z-index:2147483647';"
                 " document.body.append(f); return true", target)
        target = {"page": cursor.wait_loaded(url, role="frame")["page"]}
    return target


# ---------------------------------------------------------------------------
# X windows


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, capture_output=True, timeout=15)


def request_close(window_id):
    """Asks the window to close as its close button does: the window manager
    (openbox, Alt+F4) sends it the delete request."""
    subprocess.run(["xdotool", "windowactivate", "--sync", str(window_id), "key", "--clearmodifiers", "alt+F4"],
                   check=False, timeout=15)


def click_page(window, x=150, y=150):
    """A user's click in a window's page, as a real pointer gives it."""
    subprocess.run(["xdotool", "windowactivate", "--sync", str(window.id)], check=False)
    subprocess.run(["xdotool", "mousemove", "--window", str(window.id), str(x), str(y), "click", "1"], check=False)


@dataclass
class Window:
    id: int
    title: str
    pid: int | None
    viewable: bool

    def __str__(self):
        return f"0x{self.id:x} {self.title!r} pid={self.pid} viewable={self.viewable}"


def _x(*args):
    return subprocess.run(args, capture_output=True, text=True, timeout=15).stdout


_STRING = re.compile(r'"((?:[^"\\]|\\.)*)"')


def window_title(window_id):
    out = _x("xprop", "-id", str(window_id), "-notype", "_NET_WM_NAME", "WM_NAME")
    for line in out.splitlines():
        m = _STRING.search(line)
        if m:
            return re.sub(r"\\(.)", r"\1", m.group(1))
    return ""


def window_pid(window_id):
    m = re.search(r"=\s*(\d+)", _x("xprop", "-id", str(window_id), "-notype", "_NET_WM_PID"))
    return int(m.group(1)) if m else None


def window_size(window_id):
    """The window's inner size (width, height) in pixels."""
    out = _x("xwininfo", "-id", str(window_id))
    width = re.search(r"Width:\s*(\d+)", out)
    height = re.search(r"Height:\s*(\d+)", out)
    return (int(width.group(1)), int(height.group(1))) if width and height else None


def window_viewable(window_id):
    return "IsViewable" in _x("xwininfo", "-id", str(window_id))


def iconified(window_id):
    """Whether the window manager shows the window minimised (_NET_WM_STATE_HIDDEN)."""
    return "_NET_WM_STATE_HIDDEN" in _x("xprop", "-id", str(window_id), "_NET_WM_STATE")


def wm_state(window_id):
    """The window manager's state of a window (ICCCM WM_STATE): "Normal",
    "Iconic" (minimised), or "" once the window is withdrawn (hidden)."""
    m = re.search(r"window state: (\w+)", _x("xprop", "-id", str(window_id), "WM_STATE"))
    return m.group(1) if m and m.group(1) != "Withdrawn" else ""


def windows_of(pid):
    """The top-level windows of a process, mapped or not."""
    windows = []
    for line in _x("xdotool", "search", "--pid", str(pid)).split():
        wid = int(line)
        windows.append(Window(wid, window_title(wid), pid, window_viewable(wid)))
    return windows


class StartupMessages:
    """The startup notification messages broadcast on the root window
    (_NET_STARTUP_INFO_BEGIN, then _NET_STARTUP_INFO, 20 bytes each, up to a
    zero byte), as a desktop's launcher hears them."""

    def __init__(self):
        self.display = Display()
        self.begin = self.display.intern_atom("_NET_STARTUP_INFO_BEGIN")
        self.more = self.display.intern_atom("_NET_STARTUP_INFO")
        self.display.screen().root.change_attributes(event_mask=X.PropertyChangeMask)
        self.display.sync()
        self.partial = {}
        self.messages = []

    def read(self):
        while self.display.pending_events():
            event = self.display.next_event()
            if event.type != X.ClientMessage or event.client_type not in (self.begin, self.more):
                continue
            sender = event.window.id
            if event.client_type == self.begin:
                self.partial[sender] = b""
            elif sender not in self.partial:
                continue
            self.partial[sender] += bytes(event.data[1])
            if b"\0" in self.partial[sender]:
                text = self.partial.pop(sender).split(b"\0")[0]
                self.messages.append(self.parse(text.decode("utf-8", "replace")))
        return self.messages

    @staticmethod
    def parse(text):
        """("remove", {"ID": ...}) for 'remove: ID="..."': values may be
        quoted, and a backslash escapes the next character."""
        kind, _, rest = text.partition(":")
        fields = {}
        for m in re.finditer(r'([A-Za-z_]+)=("(?:[^"\\]|\\.)*"|(?:[^\s"\\]|\\.)*)', rest):
            value = m.group(2)
            if value.startswith('"'):
                value = value[1:-1]
            fields[m.group(1)] = re.sub(r"\\(.)", r"\1", value)
        return kind, fields

    def close(self):
        self.display.close()


def download_folder():
    """The desktop's download folder as the program finds it (the home folder
    where the desktop names none)."""
    dirs = Path(os.environ["HOME"]) / ".config/user-dirs.dirs"
    if dirs.exists():
        for line in dirs.read_text().splitlines():
            if line.startswith("XDG_DOWNLOAD_DIR="):
                return Path(line.split("=", 1)[1].strip('"').replace("$HOME", os.environ["HOME"]))
    return Path(os.environ["HOME"])


def screenshot(name):
    """Saves the whole screen as ARTIFACTS/name.png; gives the path."""
    ARTIFACTS.mkdir(parents=True, exist_ok=True)
    path = ARTIFACTS / (re.sub(r"[^A-Za-z0-9_.-]+", "_", name) + ".png")
    subprocess.run(["import", "-window", "root", str(path)], capture_output=True, timeout=30)
    return path


# ---------------------------------------------------------------------------
# The accessibility tree (for a program started without NO_AT_BRIDGE)


def accessible_app(pid):
    """The program's application object in the accessibility tree, or None."""
    import gi
    gi.require_version("Atspi", "2.0")
    from gi.repository import Atspi
    desktop = Atspi.get_desktop(0)
    for i in range(desktop.get_child_count()):
        app = desktop.get_child_at_index(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def accessible_nodes(pid):
    """Every object of the program's accessibility tree."""
    app = accessible_app(pid)
    stack = [app] if app else []
    while stack:
        node = stack.pop()
        yield node
        stack.extend(c for c in (node.get_child_at_index(j) for j in range(node.get_child_count())) if c)


# ---------------------------------------------------------------------------
# The program under test


class App:
    """One run of the program under test, in a process group of its own."""

    count = 0

    def __init__(self, *args, env=None, unset=(), binary_env="HARROWLIGHT_BIN", control=False,
                 binary=None):
        """binary_env names the variable that holds the program's path, unless
        binary gives the path itself; with control, the program's standard
        input is a pipe (`send`)."""
        App.count += 1
        self.name = f"app-{App.count}"
        self.args = list(args)
        self.binary_env = binary_env
        self.binary = binary
        self.control = control
        self.env = dict(os.environ)
        for key in unset:
            self.env.pop(key, None)
        self.env.update(env or {})
        self.process = None
        ARTIFACTS.mkdir(parents=True, exist_ok=True)
        self.stdout_path = WORLD / f"{self.name}.out"
        self.stderr_path = WORLD / f"{self.name}.err"

    def start(self):
        binary = self.binary or os.environ.get(self.binary_env)
        if not binary:
            raise unittest.SkipTest(f"{self.binary_env} is not set")
        stdin = subprocess.PIPE if self.control else subprocess.DEVNULL
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([binary, *self.args], stdin=stdin,
                                            stdout=out, stderr=err, env=self.env,
                                            start_new_session=True)
        return self

    def send(self, line):
        """Writes one control line to the program's standard input."""
        self.process.stdin.write(line.encode() + b"\n")
        self.process.stdin.flush()

    def stdout(self):
        return self.stdout_path.read_bytes().decode("utf-8", "replace")

    @property
    def pid(self):
        return self.process.pid

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait_exit(self, timeout=TIMEOUT):
        wait_for(lambda: self.process.poll() is not None, timeout, f"{self.name} to end")
        return self.process.returncode

    def stop(self, timeout=10):
        """Ends the program and every process it started (the web view's)."""
        if self.process is None:
            return
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.pid, sig)
            except ProcessLookupError:
                pass
            try:
                wait_for(lambda: self.process.poll() is not None and not self._group_alive(),
                         timeout, f"{self.name} to end")
                return
            except Timeout:
                continue
            finally:
                if self.process.stdin and self.process.poll() is not None:
                    self.process.stdin.close()

    def _group_alive(self):
        try:
            os.killpg(self.pid, 0)
            return True
        except ProcessLookupError:
            return False

    def stderr(self):
        return self.stderr_path.read_bytes().decode("utf-8", "replace")

    def windows(self, viewable=True):
        return [w for w in windows_of(self.pid) if w.viewable or not viewable]

    def wait_window(self, title=None, timeout=TIMEOUT):
        """A viewable window of the program, with this title if given."""
        def find():
            for w in self.windows():
                if title is None or w.title == title:
                    return w
            return None
        return wait_for(find, timeout, f"a viewable window titled {title!r}" if title
                        else "a viewable window")

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


# ---------------------------------------------------------------------------
# Test cases


class WorldTestCase(unittest.TestCase):
    """Saves a screenshot and the program's standard error when a test or
    one of its subtests fails, before the cleanups stop the program.
    Subclasses that override tearDown call this class's tearDown."""

    app = None

    def tearDown(self):
        outcome = getattr(self, "_outcome", None)
        if outcome is not None and not outcome.success:
            self.save_artifacts(self.id())

    @contextlib.contextmanager
    def subTest(self, *msg, **params):
        with super().subTest(*msg, **params):
            try:
                yield
            except unittest.SkipTest:
                raise
            except Exception:
                self.save_artifacts(f"{self.id()}.{''.join(map(str, msg))}{params}")
                raise

    def save_artifacts(self, name):
        path = screenshot(name)
        print(f"\n[screenshot: {path}]", flush=True)
        apps = ([type(self).app] if type(self).app else []) + getattr(self, "own_apps", [])
        for app in apps:
            if app.stderr_path.exists():
                target = path.with_suffix(f".{app.name}.err")
                target.write_bytes(app.stderr_path.read_bytes())
                print(f"[{app.name} stderr: {target}]", flush=True)

    def start_app(self, *args, **kwargs):
        """Starts the program for this test only; it is stopped afterwards."""
        app = App(*args, **kwargs)
        if not hasattr(self, "own_apps"):
            self.own_apps = []
        self.own_apps.append(app)
        self.addCleanup(app.stop)
        return app.start()


class ConsoleAppCase(WorldTestCase):
    """Shares one running program among a class's tests. Each test starts
    with the main window on the fixture console; `self.console_page` is the
    console page's id (the "page" of its reports)."""

    app = None
    app_args = ()
    app_kwargs = {}

    @classmethod
    def tearDownClass(cls):
        cls.stop_app()
        super().tearDownClass()

    @classmethod
    def stop_app(cls):
        if cls.app is not None:
            cls.app.stop()
            cls.app = None

    def setUp(self):
        super().setUp()
        self.console_page = self.ensure_console()

    def restart_app(self):
        """Starts the program afresh; gives the console page's id."""
        type(self).stop_app()
        reset_steps()
        cursor = Cursor()
        type(self).app = App(*self.app_args, **self.app_kwargs).start()
        return cursor.wait_loaded(CONSOLE_URL, role="main")["page"]

    def ensure_console(self):
        app = type(self).app
        if app is None or not app.running():
            return self.restart_app()
        try:
            href, page = run_step("return [location.href, fixture.pageId]", timeout=10)
        except Timeout:
            return self.restart_app()
        if href == CONSOLE_URL:
            return page
        cursor = Cursor()
        queue_step(f"location.href = {js(CONSOLE_URL)}")
        return cursor.wait_loaded(CONSOLE_URL, role="main")["page"]

    def main_page(self):
        """The main window's page: (location.href, page id)."""
        return tuple(run_step("return [location.href, fixture.pageId]"))
