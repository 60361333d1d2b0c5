"""The Windows program's resources and its two installers.

Resources: the built harrowlight.exe read with wrestool (icoutils): version
information, icon group 32512 with its six images, the manifest.

NsisInstaller and MsiPackage: the installers that package_nsis and
package_msi write, run under wine in a private copy of the template prefix
(never ~/.wine), plus installers made from the same scripts around a
stand-in program that records the arguments it is started with
(launch_recorder.c). The updater's hand-off is replayed as the exact command
line the program gives the Windows shell (run_command_line.c starts it with
CreateProcessW), so what reaches the installer is what the updater sends.

Run by ctest (tests/windows/packaging/CMakeLists.txt), which passes the
paths in the environment; the wine tests run under xvfb-run.
"""

import os
import re
import shutil
import struct
import subprocess
import tempfile
import unittest
from pathlib import Path

ENV = os.environ
EXE = Path(ENV.get("HARROWLIGHT_EXE", ""))
APP_ID = ENV.get("APP_ID", "cloud.harrowlight.desktop")
PRODUCT = ENV.get("PRODUCT", "Harrowlight")
VERSION = ENV.get("VERSION", "0.1.4")
WINE = "/usr/lib/wine/wine64"
ICON_SIZES = [16, 24, 32, 48, 64, 256]
STARTUP_FAILURE = "Harrowlight 데스크톱 앱 시작 실패: "
# Arguments of a running copy, and how the updater quotes them for NSIS
# (update::escape_nsis_argument): blanks and slashes quoted, a quote
# escaped, the backslashes before a closing quote doubled.
PROGRAM_ARGS = ["--hidden", "two words", "a/b", 'say "hi"', "한글", "trail\\"]
NSIS_ARGS_TEXT = '--hidden "two words" "a/b" "say \\"hi\\"" 한글 "trail\\\\"'


def run(*args, check=True, timeout=300, **kwargs):
    result = subprocess.run([str(a) for a in args], capture_output=True, timeout=timeout, **kwargs)
    if check and result.returncode != 0:
        raise AssertionError(f"{' '.join(map(str, args))} ended with {result.returncode}:\n"
                             f"{result.stdout.decode(errors='replace')}{result.stderr.decode(errors='replace')}")
    return result


def section(exe, name=".hlkind"):
    """The bytes of a PE section, read with objcopy."""
    with tempfile.TemporaryDirectory() as tmp:
        out = Path(tmp) / "section.bin"
        run(ENV.get("OBJCOPY", "x86_64-w64-mingw32-objcopy"), "-O", "binary", f"--only-section={name}", exe, out)
        return out.read_bytes()


def package_kind(exe):
    data = section(exe)
    assert len(data) == 16, f"section .hlkind of {exe} has {len(data)} bytes"
    return data.rstrip(b"\0").decode()


def windows_path(path):
    return "Z:" + str(Path(path).resolve()).replace("/", "\\")


class Prefix:
    """A private copy of the template prefix. Every wine process gets files
    or /dev/null as its standard streams, so that the services wine starts
    never hold the test runner's pipes."""

    def __init__(self, name):
        self.path = Path(ENV["PACKAGING_WORK"]) / name
        if self.path.exists():
            self.kill()
            shutil.rmtree(self.path)
        self.path.parent.mkdir(parents=True, exist_ok=True)
        run("cp", "-a", ENV["PREFIX_TEMPLATE"], self.path)
        self.env = dict(os.environ, WINEPREFIX=str(self.path), WINEDEBUG="-all", LANG="C.UTF-8",
                        WINEDLLOVERRIDES="mscoree,mshtml=")
        users = [p for p in (self.path / "drive_c" / "users").iterdir() if p.name != "Public"]
        assert len(users) == 1, users
        self.user = users[0]
        self.programs = self.user / "AppData" / "Local" / "Programs" / PRODUCT
        self.start_menu = self.user / "AppData" / "Roaming" / "Microsoft" / "Windows" / "Start Menu" / "Programs"

    def wine(self, *args, timeout=300, wait=True):
        """Runs a Windows program to its end, then (with `wait`) waits for
        every process it left (a started program, the uninstaller's copy of
        itself) and for the wine server to end."""
        with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
            result = subprocess.run([WINE, *map(str, args)], env=self.env, stdin=subprocess.DEVNULL,
                                    stdout=out, stderr=err, timeout=timeout)
            if wait:
                self.wait(timeout)
            out.seek(0)
            err.seek(0)
            return result.returncode, out.read().decode(errors="replace"), err.read().decode(errors="replace")

    def run_command_line(self, line):
        """Starts the exact Windows command line `line`, as the program's
        ShellExecuteW would hand it over."""
        with tempfile.NamedTemporaryFile("w", encoding="utf-8", suffix=".txt", delete=False) as f:
            f.write(line + "\n")
        try:
            return self.wine(ENV["RUN_COMMAND_LINE"], windows_path(f.name))
        finally:
            os.unlink(f.name)

    def reg_query(self, key, value=None):
        args = ["reg", "query", key] + (["/v", value] if value else [])
        status, out, _ = self.wine(*args, wait=False)
        return status, out

    def wait(self, timeout=300):
        subprocess.run(["wineserver", "-w"], env=self.env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeout)

    def kill(self):
        subprocess.run(["wineserver", "-k"], env=dict(os.environ, WINEPREFIX=str(self.path)),
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def launched(prefix):
    """The arguments the stand-in program recorded, or None if it never ran."""
    record = prefix.programs / "launched.txt"
    if not record.exists():
        return None
    lines = record.read_text(encoding="utf-8").split("\n")
    assert lines[-2:] == ["end", ""], lines
    return lines[:-2]


class Resources(unittest.TestCase):
    """What wrestool finds in the built program."""

    @classmethod
    def setUpClass(cls):
        listing = run("wrestool", "-l", EXE).stdout.decode()
        cls.resources = re.findall(r"--type=(\d+) --name=(\d+)", listing)

    def extract(self, type_, name):
        return run("wrestool", "-x", "--raw", f"--type={type_}", f"--name={name}", EXE).stdout

    def test_icon_group_32512_holds_six_32_bit_sizes(self):
        self.assertIn(("14", "32512"), self.resources)
        with tempfile.TemporaryDirectory() as tmp:
            ico = Path(tmp) / "icon.ico"
            run("wrestool", "-x", "--type=group_icon", "--name=32512", "-o", ico, EXE)
            listing = run("icotool", "-l", ico).stdout.decode()
        images = re.findall(r"--width=(\d+) --height=(\d+) --bit-depth=(\d+)", listing)
        self.assertEqual(sorted(int(w) for w, h, _ in images), ICON_SIZES)
        for w, h, depth in images:
            self.assertEqual((w, depth), (h, "32"))

    def test_version_information(self):
        self.assertIn(("16", "1"), self.resources)
        data = self.extract(16, 1)
        fixed = data.find(struct.pack("<I", 0xFEEF04BD))
        self.assertGreater(fixed, 0, "no VS_FIXEDFILEINFO")
        file_ms, file_ls, product_ms, product_ls = struct.unpack_from("<4I", data, fixed + 8)
        quad = (file_ms >> 16, file_ms & 0xFFFF, file_ls >> 16, file_ls & 0xFFFF)
        want = tuple(int(p) for p in VERSION.split(".")) + (0,)
        self.assertEqual(quad, want)
        self.assertEqual((product_ms, product_ls), (file_ms, file_ls))
        text = data.decode("utf-16-le", errors="replace")
        strings = dict(re.findall(r"(\w+)\0+([^\0]+)\0", text))
        for key, value in [("CompanyName", PRODUCT), ("FileDescription", PRODUCT), ("ProductName", PRODUCT),
                           ("FileVersion", VERSION), ("ProductVersion", VERSION),
                           ("OriginalFilename", "harrowlight.exe")]:
            self.assertEqual(strings.get(key), value, key)

    def test_manifest(self):
        self.assertIn(("24", "1"), self.resources)
        manifest = self.extract(24, 1).decode("utf-8")
        for wanted in [
            'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"',
            'level="asInvoker"',
            '<supportedOS Id="{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"/>',
            ">true/pm</dpiAware>",
            ">PerMonitorV2, PerMonitor</dpiAwareness>",
            ">true</longPathAware>",
            ">UTF-8</activeCodePage>",
            f'name="{APP_ID}" version="{VERSION}.0"',
        ]:
            self.assertIn(wanted, manifest)

    def test_plain_build_is_of_unknown_kind(self):
        self.assertEqual(package_kind(EXE), "unknown")


class InstalledProgram:
    """Checks shared by both installers."""

    def assert_installed(self, prefix, kind):
        exe = prefix.programs / "harrowlight.exe"
        self.assertTrue(exe.is_file(), f"{exe} missing")
        self.assertEqual(package_kind(exe), kind)
        dlls = {p.name for p in prefix.programs.glob("*.dll")}
        if ENV.get("WEBVIEW2_LOADER"):
            self.assertIn("WebView2Loader.dll", dlls)
        else:
            self.assertNotIn("WebView2Loader.dll", dlls)
        if "libgcrypt-20.dll" in dlls:
            self.assertIn("libgpg-error-0.dll", dlls)
            licences = {p.name for p in (prefix.programs / "licenses").iterdir()}
            self.assertTrue({"LGPL-2.1.txt", "libgcrypt.txt", "libgpg-error.txt"} <= licences, licences)
        self.assertTrue((prefix.start_menu / f"{PRODUCT}.lnk").is_file(), "no Start-menu shortcut")

    def assert_program_starts(self, prefix):
        """The installed program runs: without the engine's loader it ends
        with the startup failure line that names WebView2Loader.dll."""
        if ENV.get("WEBVIEW2_LOADER"):
            self.skipTest("built with a real WebView2Loader.dll")
        status, _, err = prefix.wine(prefix.programs / "harrowlight.exe", timeout=120)
        self.assertNotEqual(status, 0)
        self.assertRegex(err, "^" + re.escape(STARTUP_FAILURE)
                         + r"WebView2Loader\.dll could not be loaded \(error \d+\)\r?\n$")


class NsisInstaller(InstalledProgram, unittest.TestCase):
    uninstall_key = rf"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\{APP_ID}"
    run_key = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Run"

    def setUp(self):
        self.prefix = Prefix("nsis")

    def tearDown(self):
        self.prefix.kill()

    def install(self, installer, parameters):
        return self.prefix.run_command_line(f'"{windows_path(installer)}" {parameters}')

    def test_silent_install_then_uninstall(self):
        status, _, _ = self.install(ENV["NSIS_INSTALLER"], "/S")
        self.assertEqual(status, 0)
        self.assert_installed(self.prefix, "nsis")
        self.assertTrue((self.prefix.programs / "uninstall.exe").is_file())
        status, entry = self.prefix.reg_query(self.uninstall_key)
        self.assertEqual(status, 0)
        install_dir = rf"C:\users\{self.prefix.user.name}\AppData\Local\Programs\{PRODUCT}"
        for name, value in [("DisplayName", PRODUCT), ("DisplayVersion", VERSION), ("Publisher", PRODUCT),
                            ("InstallLocation", install_dir),
                            ("UninstallString", f'"{install_dir}\\uninstall.exe"')]:
            self.assertRegex(entry, rf"\n\s+{name}\s+REG_SZ\s+{re.escape(value)}\r?\n")

        # The program's own start at logon goes with it; another's stays.
        self.prefix.wine("reg", "add", self.run_key, "/v", PRODUCT, "/d",
                         f"{install_dir}\\harrowlight.exe --hidden", "/f", wait=False)
        self.prefix.wine("reg", "add", self.run_key, "/v", "Other", "/d", r"C:\other.exe", "/f", wait=False)
        status, _, _ = self.prefix.wine(self.prefix.programs / "uninstall.exe", "/S")
        self.assertEqual(status, 0)
        self.assertFalse((self.prefix.programs / "harrowlight.exe").exists())
        self.assertFalse((self.prefix.start_menu / f"{PRODUCT}.lnk").exists())
        self.assertNotEqual(self.prefix.reg_query(self.uninstall_key)[0], 0)
        self.assertNotEqual(self.prefix.reg_query(self.run_key, PRODUCT)[0], 0)
        self.assertEqual(self.prefix.reg_query(self.run_key, "Other")[0], 0)

    def test_installed_program_starts(self):
        status, _, _ = self.install(ENV["NSIS_INSTALLER"], "/S")
        self.assertEqual(status, 0)
        self.assert_program_starts(self.prefix)

    def test_update_parameters_restart_the_program_with_its_arguments(self):
        # The updater's parameters for a passive install of a copy started
        # with PROGRAM_ARGS: the installer shows only its progress, asks
        # nothing, and starts the installed program with the same arguments.
        for mode in ["/P", "/S"]:
            with self.subTest(mode=mode):
                record = self.prefix.programs / "launched.txt"
                record.unlink(missing_ok=True)
                status, _, _ = self.install(ENV["RECORDER_NSIS"], f"{mode} /UPDATE /R /ARGS {NSIS_ARGS_TEXT}")
                self.assertEqual(status, 0)
                self.assertEqual(launched(self.prefix), PROGRAM_ARGS)
                self.assertEqual(package_kind(self.prefix.programs / "harrowlight.exe"), "nsis")

    def test_parameter_table(self):
        # Options are whole words before /ARGS; everything after it belongs
        # to the program, slashes and option names included.
        cases = [
            ("/S /UPDATE /R /ARGS", []),
            ("/S /UPDATE /R /ARGS --hidden", ["--hidden"]),
            ('/S /UPDATE /r /args "/S" "/R"', ["/S", "/R"]),
            ("/S /UPDATE /ARGS --hidden", None),  # no /R: not started
            ("/S", None),
        ]
        for parameters, wanted in cases:
            with self.subTest(parameters=parameters):
                (self.prefix.programs / "launched.txt").unlink(missing_ok=True)
                status, _, _ = self.install(ENV["RECORDER_NSIS"], parameters)
                self.assertEqual(status, 0)
                self.assertEqual(launched(self.prefix), wanted)


class MsiTables(unittest.TestCase):
    """The MSI package's tables, read with msiinfo."""

    def table(self, package, name):
        lines = run("msiinfo", "export", package, name).stdout.decode("utf-8").splitlines()
        return [line.split("\t") for line in lines[3:]]

    def test_tables(self):
        package = ENV["MSI_PACKAGE"]
        files = {row[2] for row in self.table(package, "File")}
        self.assertIn("harrowlight.exe", files)
        self.assertEqual("WebView2Loader.dll" in files, bool(ENV.get("WEBVIEW2_LOADER")))
        properties = dict(row[:2] for row in self.table(package, "Property"))
        self.assertNotIn("ALLUSERS", properties)  # per user
        self.assertEqual(properties["ProductName"], PRODUCT)
        self.assertEqual(properties["ProductVersion"], VERSION)
        self.assertTrue({"AUTOLAUNCHAPP", "LAUNCHAPPARGS", "WIX_UPGRADE_DETECTED"}
                        <= set(properties["SecureCustomProperties"].split(";")))
        shortcuts = self.table(package, "Shortcut")
        self.assertEqual([(s[0], s[1], s[2], s[4]) for s in shortcuts],
                         [("ProgramShortcut", "ProgramMenuFolder", PRODUCT, "[INSTALLDIR]harrowlight.exe")])
        self.assertEqual(self.table(package, "MsiShortcutProperty"),
                         [["AppUserModelId", "ProgramShortcut", "System.AppUserModel.ID", APP_ID]])
        actions = {row[0]: row for row in self.table(package, "CustomAction")}
        self.assertEqual(actions["LaunchApplication"][2:4], ["f_harrowlight_exe", "[LAUNCHAPPARGS]"])
        sequence = {row[0]: (row[1], int(row[2])) for row in self.table(package, "InstallExecuteSequence")}
        self.assertEqual(sequence["LaunchApplication"][0], 'AUTOLAUNCHAPP="True" AND NOT REMOVE')
        self.assertGreater(sequence["LaunchApplication"][1], sequence["InstallFinalize"][1])
        self.assertLess(sequence["RemoveExistingProducts"][1], sequence["InstallInitialize"][1])
        self.assertGreater(sequence["RemoveExistingProducts"][1], sequence["InstallValidate"][1])
        directories = {row[0]: row for row in self.table(package, "Directory")}
        self.assertEqual(directories["ProgramsDir"][1], "LocalAppDataFolder")


class MsiPackage(InstalledProgram, unittest.TestCase):

    def setUp(self):
        self.prefix = Prefix("msi")

    def tearDown(self):
        self.prefix.kill()

    def msiexec(self, package, parameters):
        # As update::msi_parameters builds it.
        return self.prefix.run_command_line(
            rf'C:\windows\system32\msiexec.exe /i "{windows_path(package)}" {parameters}')

    def test_quiet_install(self):
        status, _, _ = self.msiexec(ENV["MSI_PACKAGE"], "/qn /promptrestart")
        self.assertEqual(status, 0)
        self.assert_installed(self.prefix, "msi")
        self.assert_program_starts(self.prefix)

    def test_relaunch_properties(self):
        # wine's msiexec does not take a quoted argument inside a property
        # value apart the way Windows does, so only plain arguments are
        # replayed here; the quoting itself is a unit test of the updater.
        cases = [
            ("/passive /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"--hidden\"", ["--hidden"]),
            ("/qn /promptrestart AUTOLAUNCHAPP=True LAUNCHAPPARGS=\"\"", []),
            ("/qn /promptrestart", None),
        ]
        for parameters, wanted in cases:
            with self.subTest(parameters=parameters):
                (self.prefix.programs / "launched.txt").unlink(missing_ok=True)
                status, _, _ = self.msiexec(ENV["RECORDER_MSI"], parameters)
                self.assertEqual(status, 0)
                self.assertEqual(launched(self.prefix), wanted)
                self.assertEqual(package_kind(self.prefix.programs / "harrowlight.exe"), "msi")


if __name__ == "__main__":
    unittest.main()
