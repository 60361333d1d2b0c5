"""The Windows program's end-to-end world, one test at a time.

Runs inside tests/windows/e2e/world (private network, mount and PID
namespaces; $WORLD is its folder). Each test gets:

- a copy (`cp -a`, never hard links: wine rewrites user.reg in place) of the
  template wine prefix that tests/windows/make-prefix made once for the run
  ($WINE_TEMPLATE_PREFIX);
- the program under test ($HARROWLIGHT_EXE, the real, unmodified build)
  copied into that prefix as C:\\Program Files\\Harrowlight\\harrowlight.exe,
  with the tests' stand-in engine ($HARROWLIGHT_STANDIN_DLL) beside it as
  WebView2Loader.dll unless the test runs without it; nothing is ever put
  into the build's own program folder;
- the test driver (hl-driver.exe and its hook DLL, $HARROWLIGHT_DRIVER)
  copied into C:\\driver;
- an X display of its own (Xvfb), a persistent wine server started before
  the program with a warm-up process, all of it on /dev/null (a wine server's
  first process starts services that inherit its standard streams; a test
  must not hold a pipe open through them), `hl-driver hold` keeping wine's
  desktop process alive for the whole test (it otherwise ends with the last
  process on the desktop and starts again with the next), and
  `wineserver -k` at the end.

Every wait has a deadline (E2E_TIMEOUT, 30 s by default); nothing asserts on
time. `assert_never` watches for a while for what must not happen.
"""

import contextlib
import hashlib
import json
import os
import re
import select
import shutil
import signal
import struct
import subprocess
import time
import unittest
from pathlib import Path, PureWindowsPath

WORLD = Path(os.environ.get("WORLD", "/nonexistent-world"))
TIMEOUT = float(os.environ.get("E2E_TIMEOUT", "30"))
WINE = "/usr/lib/wine/wine64"
WINESERVER = "/usr/lib/wine/wineserver"
HERE = Path(__file__).resolve().parent
SOURCE = HERE.parents[2]

IDENTIFIER = os.environ.get("HARROWLIGHT_IDENTIFIER") or "cloud.harrowlight.desktop"
PRODUCT = "Harrowlight"
VERSION = "0.1.4"
START_URL = "https://harrowlight.cloud/services"
MAIN_CLASS = f"{IDENTIFIER}-window"
TRAY_CLASS = f"{IDENTIFIER}-tray"
HANDOFF_CLASS = f"{IDENTIFIER}-sic"
HANDOFF_TITLE = f"{IDENTIFIER}-siw"
MAIN_SIZE = (1280, 840)

INSTALL_FOLDER = r"C:\Program Files\Harrowlight"
EXE = INSTALL_FOLDER + r"\harrowlight.exe"
STANDIN_LOG = r"C:\standin.log"
DRIVER_FOLDER = r"C:\driver"

RUN_KEY = r"SOFTWARE\Microsoft\Windows\CurrentVersion\Run"
APPROVAL_KEY = r"SOFTWARE\Microsoft\Windows\CurrentVersion\Explorer\StartupApproved\Run"
RUN_VALUE = f'"{EXE}" --hidden'
READ_ONLY = "D:P(A;;KR;;;WD)"
ERROR_FILE_NOT_FOUND = 2
ERROR_ACCESS_DENIED = 5

STARTUP_FAILURE = "Harrowlight 데스크톱 앱 시작 실패: "

# The tray menu's command ids: 1000 + the entry's position.
OPEN, AUTOSTART, UPDATE, VERSION_ITEM, QUIT = 1001, 1003, 1004, 1005, 1007
IDLE_LABEL = "업데이트 확인"
# position, label (None: separator), enabled
MENU = [
    (1, "Harrowlight 열기", True),
    (2, None, None),
    (3, "컴퓨터를 켜면 자동 실행", True),
    (4, IDLE_LABEL, True),
    (5, f"버전 {VERSION}", False),
    (6, None, None),
    (7, "종료 (알림을 받지 않음)", True),
]

# What each input is and who makes it, for the failure messages.
INPUTS = {
    "HARROWLIGHT_EXE": "the Windows program harrowlight.exe (the cross-build of engineer wfound with the parts of "
                       "wshell, wsys and wtray; build target harrowlight)",
    "HARROWLIGHT_STANDIN_DLL": "the tests' stand-in WebView2Loader.dll (tests/windows/standin, engineer wengine)",
    "HARROWLIGHT_DRIVER": "the test driver hl-driver.exe (tests/windows/driver, build target hl-driver)",
    "WINE_TEMPLATE_PREFIX": "the template wine prefix (tests/windows/make-prefix, engineer wfound; made by the "
                            "CTest set-up test e2e.windows.prefix)",
}


class Timeout(AssertionError):
    pass


def wait_for(predicate, timeout=TIMEOUT, what=None, interval=0.05):
    """Polls predicate until it gives a true value, and returns that value."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise Timeout(f"gave up after {timeout:g} s waiting for {what or predicate}")
        time.sleep(interval)


def assert_never(predicate, seconds=1.5, what=None, interval=0.1):
    """Fails if predicate gives a true value within the observation window."""
    deadline = time.monotonic() + seconds
    while True:
        value = predicate()
        if value:
            raise AssertionError(f"unexpectedly {what or predicate}: {value!r}")
        if time.monotonic() >= deadline:
            return
        time.sleep(interval)


def required_file(variable):
    """The file an input variable names; a clear failure when it is missing."""
    value = os.environ.get(variable, "")
    if not value or not Path(value).is_file():
        raise AssertionError(f"missing {INPUTS[variable]}: {variable}={value!r} is not a file")
    return Path(value)


def required_prefix():
    value = os.environ.get("WINE_TEMPLATE_PREFIX", "")
    if not value or not (Path(value) / "system.reg").is_file():
        raise AssertionError(f"missing {INPUTS['WINE_TEMPLATE_PREFIX']}: {value!r} holds no wine prefix")
    return Path(value)


def quiet_run(args, env, timeout=TIMEOUT):
    """Runs a wine tool with every standard stream on /dev/null."""
    return subprocess.run(args, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, timeout=timeout).returncode


# ---------------------------------------------------------------------------
# The pieces of a test's world


class Prefix:
    """A test's own copy of the template prefix."""

    def __init__(self, folder):
        template = required_prefix()
        self.root = Path(folder)
        if self.root.exists():
            shutil.rmtree(self.root)
        self.root.parent.mkdir(parents=True, exist_ok=True)
        subprocess.run(["cp", "-a", str(template), str(self.root)], check=True, timeout=300)
        users = [p.name for p in (self.root / "drive_c" / "users").iterdir() if p.name.lower() != "public"]
        if len(users) != 1:
            raise AssertionError(f"the template prefix has users {users}, expected one")
        self.user = users[0]
        self.appdata = rf"C:\users\{self.user}\AppData\Roaming"
        self.localappdata = rf"C:\users\{self.user}\AppData\Local"

    def path(self, windows_path):
        """The Unix path of a path on the prefix's drive C:."""
        p = PureWindowsPath(windows_path)
        if p.drive.upper() != "C:":
            raise ValueError(f"not on drive C: {windows_path}")
        return self.root.joinpath("drive_c", *p.parts[1:])

    def app_data(self, name=""):
        """The program's per-user folder %APPDATA%\\<identifier> (or a file in it)."""
        return self.path(self.appdata + "\\" + IDENTIFIER + ("\\" + name if name else ""))

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Display:
    """An Xvfb of the test's own."""

    def __init__(self, log):
        read_end, write_end = os.pipe()
        with open(log, "wb") as out:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1600x1200x24", "-nolisten", "tcp",
                 "-noreset"], pass_fds=(write_end,), stdin=subprocess.DEVNULL, stdout=out, stderr=out)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + TIMEOUT
        while not number.endswith(b"\n"):
            remaining = deadline - time.monotonic()
            if remaining <= 0 or not select.select([read_end], [], [], remaining)[0]:
                os.close(read_end)
                self.stop()
                raise Timeout(f"Xvfb gave no display number (see {log})")
            piece = os.read(read_end, 16)
            if not piece:
                os.close(read_end)
                raise AssertionError(f"Xvfb ended at start (see {log})")
            number += piece
        os.close(read_end)
        self.name = ":" + number.decode().strip()

    def screenshot(self, path):
        if shutil.which("import"):
            subprocess.run(["import", "-display", self.name, "-window", "root", str(path)],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(10)


class WineSession:
    """A persistent wine server for one prefix, warmed up before the program."""

    def __init__(self, prefix, display):
        self.prefix = prefix
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("WINE")}
        self.env.update(WINEPREFIX=str(prefix.root), WINEDEBUG="-all", LANG="C.UTF-8", DISPLAY=display.name,
                        WINEDLLOVERRIDES="mscoree,mshtml=", HL_STANDIN_LOG=STANDIN_LOG)
        if quiet_run([WINESERVER, "-p"], self.env) != 0:
            raise AssertionError("wineserver -p failed")
        # The first process of a server starts wine's services; they keep
        # the standard streams they inherit.
        quiet_run([WINE, "cmd", "/c", "exit"], self.env)
        # The desktop's process, held for the whole test (hl-driver hold).
        try:
            self.keeper = Listening([WINE, DRIVER_FOLDER + r"\hl-driver.exe", "hold"], self.env,
                                    prefix.root.parent / "hold.out", b"holding", "the driver's hold")
        except AssertionError:
            self.stop()
            raise

    def stop(self):
        keeper = getattr(self, "keeper", None)
        if keeper is not None:
            keeper.finish(10, check=False)
        quiet_run([WINESERVER, "-k"], self.env)
        with contextlib.suppress(subprocess.TimeoutExpired):
            quiet_run([WINESERVER, "-w"], self.env, timeout=15)


class Program:
    """One run of harrowlight.exe in the test's prefix."""

    def __init__(self, session, name, args):
        self.session = session
        self.name = name
        self.args = list(args)
        self.stdout_path = session.prefix.root.parent / f"{name}.out"
        self.stderr_path = session.prefix.root.parent / f"{name}.err"
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.process = subprocess.Popen([WINE, EXE, *self.args], env=session.env, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err, start_new_session=True)

    def running(self):
        return self.process.poll() is None

    def wait_exit(self, timeout=TIMEOUT):
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Timeout(f"{self.name} ({' '.join(self.args) or 'no arguments'}) did not end within {timeout:g} s")

    def stderr(self):
        return self.stderr_path.read_bytes().decode("utf-8", "replace")

    def stop(self):
        if self.process.poll() is None:
            with contextlib.suppress(ProcessLookupError):
                os.killpg(self.process.pid, signal.SIGKILL)
            with contextlib.suppress(subprocess.TimeoutExpired):
                self.process.wait(10)


class DriverError(AssertionError):
    pass


class Driver:
    """The test driver (tests/windows/driver) inside the prefix."""

    count = 0

    def __init__(self, session):
        self.session = session
        self.exe = DRIVER_FOLDER + r"\hl-driver.exe"

    def run(self, *args, check=True, timeout=None):
        """Runs one driver command; gives its JSON values, one per line.
        Its output goes to files, not pipes: a process that wine starts on
        the driver's behalf inherits its standard streams, and waiting for
        a pipe's end would wait for that process too."""
        limit = (timeout if timeout is not None else TIMEOUT) + 15
        Driver.count += 1
        out_path = self.session.prefix.root.parent / f"driver-{Driver.count}.out"
        err_path = out_path.with_suffix(".err")
        with open(out_path, "wb") as out, open(err_path, "wb") as err:
            process = subprocess.Popen([WINE, self.exe, *map(str, args)], env=self.session.env,
                                       stdin=subprocess.DEVNULL, stdout=out, stderr=err)
        try:
            status = process.wait(limit)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(10)
            raise Timeout(f"the driver's {' '.join(map(str, args))} did not end within {limit:g} s "
                          f"(it printed {out_path.read_bytes()!r})")
        output = out_path.read_bytes().decode("utf-8", "replace")
        errors = err_path.read_bytes().decode("utf-8", "replace").strip()
        out_path.unlink()
        err_path.unlink()
        values = [json.loads(line) for line in output.splitlines() if line.strip()]
        if check and status != 0:
            raise DriverError(f"driver {' '.join(map(str, args))}: status {status}: {values} {errors}")
        return values

    # Windows

    def windows(self, window_class=MAIN_CLASS, title=None):
        return self.run("find-window", window_class, *([title] if title is not None else []), check=False)

    def window(self, window_class=MAIN_CLASS):
        """The first window of the class, or None."""
        found = [w for w in self.windows(window_class) if "hwnd" in w]
        return found[0] if found else None

    def wait_window(self, state, window_class=MAIN_CLASS, timeout=TIMEOUT, title=None):
        """Waits until the class has a window (exists), a visible one
        (visible), only hidden ones (hidden) or none (gone); gives the first."""
        values = self.run("wait-window", window_class, state, int(timeout * 1000),
                          *([title] if title is not None else []), check=False, timeout=timeout)
        if values and "error" in values[0]:
            raise Timeout(f"the {window_class} window: {values[0]['error']}; seen: {values[0].get('seen')}")
        return values[0] if values else None

    def close(self, hwnd):
        self.run("close", hwnd)

    def minimize(self, hwnd):
        self.run("minimize", hwnd)

    def temp_path(self):
        """The user's temporary folder as GetTempPathW reports it, without
        the final backslash."""
        return self.run("temp-path")[0]["temp"].rstrip("\\")

    # The tray

    def tray_click(self, button):
        self.run("tray-click", IDENTIFIER, button)

    def menu(self, timeout=TIMEOUT):
        """The open popup menu's entries."""
        return self.run("menu", int(timeout * 1000), timeout=timeout)[0]

    def menu_close(self):
        self.run("menu-close")

    def read_menu(self):
        """Opens the tray menu (right click), reads it and closes it again."""
        self.tray_click("right")
        try:
            return self.menu()
        finally:
            self.run("menu-close", check=False)

    def choose(self, command):
        """Chooses a tray menu entry: closes an open menu and sends the
        entry's WM_COMMAND to the tray window."""
        self.run("menu-choose", IDENTIFIER, command)

    # The hand-off

    def copydata(self, dw_data, payload):
        """Sends WM_COPYDATA to the hand-off window; payload bytes or None
        (no data pointer). Gives the answer."""
        hex_payload = "none" if payload is None else payload.hex()
        values = self.run("copydata", HANDOFF_CLASS, HANDOFF_TITLE, dw_data, hex_payload)
        return values[0]["answer"]

    # The registry, read and written through the wine server (the prefix's
    # .reg files lag behind)

    def reg_get(self, root, key, value):
        """{"type": ..., "data" or "hex": ...}, or {"error": ..., "code": N}."""
        return self.run("reg-get", root, key, value, check=False)[0]

    def reg_set(self, root, key, value, kind, data):
        self.run("reg-set", root, key, value, kind, data)

    def reg_protect(self, root, key, sddl):
        return self.run("reg-protect", root, key, sddl)[0]


def read_only_run_key(driver, root="HKLM"):
    """Makes the Run key read-only for everyone, and checks that it is."""
    answer = driver.reg_protect(root, RUN_KEY, READ_ONLY)
    if answer.get("write_open") != ERROR_ACCESS_DENIED:
        raise AssertionError(f"the {root} Run key is still writable after {READ_ONLY}: {answer}")


def run_value(driver, root):
    """The program's Run value under root: its data, or None when missing."""
    answer = driver.reg_get(root, RUN_KEY, PRODUCT)
    if "error" in answer:
        if answer.get("code") != ERROR_FILE_NOT_FOUND:
            raise AssertionError(f"reading {root}\\{RUN_KEY}\\{PRODUCT}: {answer}")
        return None
    if answer["type"] != "REG_SZ":
        raise AssertionError(f"{root}\\{RUN_KEY}\\{PRODUCT} is {answer['type']}, expected REG_SZ")
    return answer["data"]


def trust_certificate(driver, der):
    """Puts a certificate into the prefix's machine root store, as the
    system keeps it: HKLM\\Software\\Microsoft\\SystemCertificates\\Root\\
    Certificates\\<SHA-1> "Blob", a list of properties (id, 1, size, data)
    of which 32 is the encoded certificate."""
    thumbprint = hashlib.sha1(der).hexdigest().upper()
    blob = struct.pack("<III", 32, 1, len(der)) + der
    driver.reg_set("HKLM", rf"Software\Microsoft\SystemCertificates\Root\Certificates\{thumbprint}", "Blob",
                   "binary", blob.hex())


def entries(menu):
    """A menu as (position, label or None, enabled or None) for comparison."""
    return [(e["position"], None, None) if e["separator"] else (e["position"], e["label"], e["enabled"])
            for e in menu]


def menu_entry(menu, command):
    for e in menu:
        if e.get("id") == command:
            return e
    raise AssertionError(f"no menu entry with id {command}: {menu}")


# ---------------------------------------------------------------------------
# The test case


def _short(test_id):
    return re.sub(r"[^A-Za-z0-9_.-]+", "_", test_id.split(".", 1)[-1])[:120]


class WineTestCase(unittest.TestCase):
    """A fresh prefix, display and wine server per test, the program
    installed in the prefix (with the stand-in engine unless `standin` is
    False). On failure the programs' output, the stand-in's log, the
    program's per-user folder and a screenshot go to $E2E_ARTIFACTS."""

    standin = True

    def setUp(self):
        super().setUp()
        self.exe_file = required_file("HARROWLIGHT_EXE")
        self.standin_file = required_file("HARROWLIGHT_STANDIN_DLL") if self.standin else None
        self.driver_file = required_file("HARROWLIGHT_DRIVER")
        hook = self.driver_file.parent / "hl-driver-hook.dll"
        if not hook.is_file():
            raise AssertionError(f"missing the driver's hook DLL beside it: {hook}")
        self.work = WORLD / "tests" / _short(self.id())
        if self.work.exists():
            shutil.rmtree(self.work)
        self.work.mkdir(parents=True)
        self.programs = []
        self.prefix = Prefix(self.work / "prefix")
        self.addCleanup(self.prefix.remove)
        install = self.prefix.path(INSTALL_FOLDER)
        install.mkdir(parents=True)
        shutil.copy2(self.exe_file, install / "harrowlight.exe")
        if self.standin_file:
            shutil.copy2(self.standin_file, install / "WebView2Loader.dll")
        drivers = self.prefix.path(DRIVER_FOLDER)
        drivers.mkdir(parents=True)
        shutil.copy2(self.driver_file, drivers / "hl-driver.exe")
        shutil.copy2(hook, drivers / "hl-driver-hook.dll")
        self.display = Display(self.work / "xvfb.log")
        self.addCleanup(self.display.stop)
        self.session = WineSession(self.prefix, self.display)
        self.addCleanup(self.session.stop)
        self.addCleanup(self._stop_programs)
        self.driver = Driver(self.session)

    def tearDown(self):
        outcome = getattr(self, "_outcome", None)
        if outcome is not None and not outcome.success and hasattr(self, "prefix"):
            self.save_artifacts()
        super().tearDown()

    def _stop_programs(self):
        for program in self.programs:
            program.stop()

    def save_artifacts(self):
        target = Path(os.environ.get("E2E_ARTIFACTS") or WORLD / "artifacts") / _short(self.id())
        target.mkdir(parents=True, exist_ok=True)
        with contextlib.suppress(Exception):
            self.display.screenshot(target / "screen.png")
        for program in self.programs:
            for path in (program.stdout_path, program.stderr_path):
                if path.exists():
                    shutil.copy2(path, target / path.name)
        for windows_path, name in ((STANDIN_LOG, "standin.log"),):
            with contextlib.suppress(Exception):
                shutil.copy2(self.prefix.path(windows_path), target / name)
        with contextlib.suppress(Exception):
            shutil.copytree(self.prefix.app_data(), target / "appdata", dirs_exist_ok=True)
        with contextlib.suppress(Exception):
            (target / "windows.json").write_text(json.dumps(
                {c: self.driver.windows(c) for c in (MAIN_CLASS, TRAY_CLASS, HANDOFF_CLASS, "#32768")}, indent=1))
        print(f"\n[artifacts: {target}]", flush=True)

    # Starting the program

    def start(self, *args):
        """Starts harrowlight.exe (from the prefix) with these arguments."""
        program = Program(self.session, f"harrowlight-{len(self.programs) + 1}", args)
        self.programs.append(program)
        return program

    def start_running(self, *args):
        """Starts the program and waits until its tray and its main window
        exist (the main window visible unless --hidden was given)."""
        program = self.start(*args)
        self.wait_running(program)
        state = "hidden" if "--hidden" in args else "visible"
        try:
            self.driver.wait_window(state)
        except Timeout as e:
            raise AssertionError(f"after a start with {list(args)}: {e}\n{self.ended(program)}")
        return program

    def wait_running(self, program):
        """Waits for the program's tray window; fails early if it ends."""
        def tray_or_end():
            return (not program.running()) or self.driver.window(TRAY_CLASS)
        wait_for(tray_or_end, what=f"the tray window ({TRAY_CLASS})", interval=0.2)
        if not program.running():
            raise AssertionError(f"the program ended at start: {self.ended(program)}")

    def ended(self, program):
        if program.running():
            return "(the program is still running)"
        return f"(the program ended with status {program.process.returncode}; stderr: {program.stderr()!r})"

    def standin_log(self):
        path = self.prefix.path(STANDIN_LOG)
        return path.read_text(encoding="utf-8", errors="replace") if path.exists() else ""

    def main_window(self):
        window = self.driver.window()
        if window is None:
            raise AssertionError(f"no window of class {MAIN_CLASS}")
        return window

    def main_visible(self):
        window = self.driver.window()
        return bool(window and window["visible"])


class Listening:
    """A driver command that runs until its standard input ends, its output
    in a file (never a pipe that wine's processes could inherit)."""

    def __init__(self, args, env, out_path, ready, what):
        self.out_path = out_path
        self.what = what
        with open(out_path, "wb") as out:
            self.process = subprocess.Popen(args, env=env, stdin=subprocess.PIPE, stdout=out,
                                            stderr=subprocess.DEVNULL)
        try:
            wait_for(lambda: ready in out_path.read_bytes() or self.process.poll() is not None,
                     what=f"{what} to start")
        except Timeout:
            self.finish(0, check=False)
            raise
        if ready not in out_path.read_bytes():
            raise AssertionError(f"{what} ended at start with status {self.process.returncode}")

    def finish(self, timeout, check=True):
        """Ends the input and waits; gives the JSON values printed."""
        with contextlib.suppress(OSError):
            self.process.stdin.close()
        try:
            self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait(10)
            if check:
                raise Timeout(f"{self.what} did not end within {timeout:g} s")
        text = self.out_path.read_bytes().decode("utf-8", "replace")
        return [json.loads(line) for line in text.splitlines() if line.strip()]


class WindowWatch:
    """The driver's watch-window running beside a program: every window of
    a class that existed meanwhile, and whether it was ever visible."""

    def __init__(self, driver, window_class=MAIN_CLASS, limit=TIMEOUT * 2):
        self.limit = limit
        self.listening = Listening(
            [WINE, driver.exe, "watch-window", window_class, str(int(limit * 1000))], driver.session.env,
            driver.session.prefix.root.parent / "watch.out", b"watching", "the driver's watch-window")

    def finish(self):
        """Ends the watch; gives [{"window": {...}, "ever_visible": bool}]."""
        return [v for v in self.listening.finish(self.limit + 15) if "window" in v]
