"""The self-update from the tray, end to end: the real program against a
release server inside the world, answering HTTPS under the host of the
program's built-in manifest address (the world's hosts file maps it to
127.0.0.2; its certificate comes from a test authority that each test's
prefix trusts in its machine root store). Installers are a tiny NSIS
installer built here with makensis that writes its command line to
C:\\installer-command-line.txt, signed by the real `minisign` with the
committed test key (tests/e2e/fixture/update-test.key).

The program under test must trust that key: configure the build with
-DHARROWLIGHT_UPDATE_PUBKEY=$(cat tests/e2e/fixture/update-test.pub.b64).
"""

import base64
import http.server
import json
import os
import re
import shutil
import ssl
import subprocess
import threading
import time
import unittest
import urllib.parse
from pathlib import Path

from winworld import (IDLE_LABEL, SOURCE, UPDATE, WORLD, WineTestCase, assert_never, menu_entry, trust_certificate,
                      wait_for)

ENDPOINT = os.environ.get("HARROWLIGHT_UPDATE_ENDPOINT") or (
    "https://objectstorage.ap-seoul-1.oraclecloud.com/n/harrowlight/b/harrowlight-releases/o/release/desktop/latest.json")
RELEASE_HOST = urllib.parse.urlsplit(ENDPOINT).hostname
MANIFEST_PATH = urllib.parse.urlsplit(ENDPOINT).path
RELEASE_ADDRESS = "127.0.0.2"
FILES = f"https://{RELEASE_HOST}/files/"
TEST_KEY = SOURCE / "tests" / "e2e" / "fixture" / "update-test.key"
WORK = WORLD / "update"

NEW_VERSION = "0.1.5"
WAITING_LABEL = f"업데이트 설치 후 다시 시작 (v{NEW_VERSION})"
RECORD = r"C:\installer-command-line.txt"
UPDATER_FOLDER = re.compile(rf"^Harrowlight-{re.escape(NEW_VERSION)}-updater-[A-Za-z0-9]{{6}}$")
INSTALLER_NAME = f"Harrowlight-{NEW_VERSION}-installer.exe"

FIXTURE_INSTALLER = r"""
Target amd64-unicode
Name "Harrowlight update fixture"
OutFile "{out}"
RequestExecutionLevel user
SilentInstall silent
Section
  FileOpen $0 "{record}" w
  FileWriteUTF16LE $0 $CMDLINE
  FileClose $0
SectionEnd
"""


# ---------------------------------------------------------------------------
# The release server


class Release:
    """What the release server answers; changed by the tests."""

    def __init__(self):
        self.lock = threading.Lock()
        self.manifest = None  # bytes, or None for 404
        self.files = {}  # name -> bytes
        self.requests = []  # paths

    def publish(self, manifest):
        with self.lock:
            self.manifest = json.dumps(manifest).encode() if manifest is not None else None

    def paths(self):
        with self.lock:
            return list(self.requests)


RELEASE = Release()


class ReleaseHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        with RELEASE.lock:
            RELEASE.requests.append(self.path)
            manifest = RELEASE.manifest
            body = RELEASE.files.get(self.path[len("/files/"):]) if self.path.startswith("/files/") else None
        if self.path == MANIFEST_PATH and manifest is not None:
            return self.answer(200, manifest, "application/json")
        if body is not None:
            return self.answer(200, body, "application/octet-stream")
        return self.answer(404, b"not here")

    def answer(self, status, body, kind="text/plain"):
        self.send_response(status)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def run(*args, **kwargs):
    return subprocess.run(args, check=True, capture_output=True, stdin=subprocess.DEVNULL, timeout=120, **kwargs)


def make_authority():
    """A test authority and the release host's certificate; gives the
    authority's certificate (DER), the server's certificate and key files."""
    ca_key, ca_crt = WORK / "ca.key", WORK / "ca.crt"
    key, csr, crt, ext = (WORK / n for n in ("release.key", "release.csr", "release.crt", "release.ext"))
    run("openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", str(ca_key), "-out", str(ca_crt), "-days", "30", "-subj", "/CN=Harrowlight Windows test CA",
        "-addext", "basicConstraints=critical,CA:TRUE", "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    ext.write_text(f"subjectAltName=DNS:{RELEASE_HOST}\nbasicConstraints=critical,CA:FALSE\n"
                   "keyUsage=critical,digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n")
    run("openssl", "req", "-new", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes",
        "-keyout", str(key), "-out", str(csr), "-subj", f"/CN={RELEASE_HOST}")
    run("openssl", "x509", "-req", "-in", str(csr), "-CA", str(ca_crt), "-CAkey", str(ca_key), "-CAcreateserial",
        "-days", "30", "-extfile", str(ext), "-out", str(crt))
    return ssl.PEM_cert_to_DER_cert(ca_crt.read_text()), crt, key


def make_installer():
    script = WORK / "fixture-installer.nsi"
    out = WORK / "fixture-installer.exe"
    script.write_text(FIXTURE_INSTALLER.format(out=out, record=RECORD), encoding="utf-8")
    run("makensis", "-V2", str(script))
    return out.read_bytes()


def make_other_key():
    secret, public = WORK / "other.key", WORK / "other.pub"
    run("minisign", "-G", "-W", "-f", "-p", str(public), "-s", str(secret))
    return secret


def sign(name, body, key=None):
    """The manifest's signature text: base64 of the minisign file, with a
    trusted comment naming the version."""
    path = WORK / name
    path.write_bytes(body)
    comment = f"timestamp:{int(time.time())}\tfile:{name}\tversion:{NEW_VERSION}"
    run("minisign", "-S", "-s", str(key or TEST_KEY), "-m", str(path), "-x", f"{path}.minisig", "-t", comment)
    return base64.b64encode(Path(f"{path}.minisig").read_bytes()).decode()


def publish(name, body, key=None):
    RELEASE.files[name] = body
    RELEASE.publish({"version": f"v{NEW_VERSION}", "notes": "고침", "pub_date": "2026-12-14T09:00:00Z",
                     "platforms": {"windows-x86_64": {"url": FILES + name, "signature": sign(name, body, key)},
                                   "linux-x86_64": {"url": FILES + "x.deb", "signature": "c2ln"}}})


CA_DER = None
INSTALLER = None
OTHER_KEY = None
SERVER = None


def setUpModule():
    global CA_DER, INSTALLER, OTHER_KEY, SERVER
    for tool in ("openssl", "minisign", "makensis"):
        if not shutil.which(tool):
            raise AssertionError(f"{tool} is missing (install the project's Debian packages)")
    WORK.mkdir(parents=True, exist_ok=True)
    with open("/etc/hosts", "a") as hosts:
        hosts.write(f"{RELEASE_ADDRESS} {RELEASE_HOST}\n")
    CA_DER, cert, key = make_authority()
    INSTALLER = make_installer()
    OTHER_KEY = make_other_key()
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(cert, key)
    SERVER = http.server.ThreadingHTTPServer((RELEASE_ADDRESS, 443), ReleaseHandler)
    SERVER.daemon_threads = True
    SERVER.socket = context.wrap_socket(SERVER.socket, server_side=True)
    threading.Thread(target=SERVER.serve_forever, daemon=True).start()


def tearDownModule():
    if SERVER:
        SERVER.shutdown()
        SERVER.server_close()


class UpdateTest(WineTestCase):

    def setUp(self):
        super().setUp()
        RELEASE.publish(None)
        RELEASE.files.clear()
        with RELEASE.lock:
            RELEASE.requests.clear()
        trust_certificate(self.driver, CA_DER)
        self.temp = self.driver.temp_path()

    def update_item(self):
        entry = menu_entry(self.driver.read_menu(), UPDATE)
        return entry["label"], entry["enabled"]

    def wait_update_item(self, label, enabled=True):
        wait_for(lambda: self.update_item() == (label, enabled), interval=0.3,
                 what=f"the update entry to read {label!r} ({'enabled' if enabled else 'disabled'})")

    def updater_folders(self):
        return sorted(p.name for p in self.prefix.path(self.temp).glob("Harrowlight-*-updater-*"))

    def record(self):
        path = self.prefix.path(RECORD)
        return path.read_bytes().decode("utf-16-le") if path.is_file() else None

    def start_with_waiting_update(self, name, body, key=None, args=("--hidden",)):
        """Starts the program with the release published: the check at start
        finds it and the update entry offers it."""
        publish(name, body, key)
        program = self.start_running(*args)
        self.wait_update_item(WAITING_LABEL)
        return program

    def test_check_then_install_hands_off_to_the_nsis_installer(self):
        program = self.start_running("--hidden", "x/y z")
        # The check at start finds nothing and says nothing.
        wait_for(lambda: MANIFEST_PATH in RELEASE.paths(), what="the check at start")
        self.assertEqual(self.update_item(), (IDLE_LABEL, True))
        publish("Harrowlight-setup.exe", INSTALLER)
        self.driver.choose(UPDATE)
        self.wait_update_item(WAITING_LABEL)
        self.driver.choose(UPDATE)
        self.assertEqual(program.wait_exit(), 0, f"the hand-off to the installer: {self.ended(program)}")
        command_line = wait_for(self.record, what=f"the installer's record {RECORD}")
        m = re.fullmatch(r'"([^"]+)" (.*)', command_line) or re.fullmatch(r"(\S+) (.*)", command_line)
        self.assertIsNotNone(m, f"the installer's command line: {command_line!r}")
        installer, parameters = m.groups()
        # "/P" (passive), "/UPDATE", relaunch "/R", then the program's own
        # arguments after "/ARGS", quoted for NSIS.
        self.assertEqual(parameters, '/P /UPDATE /R /ARGS --hidden "x/y z"')
        folder, _, file_name = installer.rpartition("\\")
        temp, _, folder_name = folder.rpartition("\\")
        self.assertEqual(temp.lower(), self.temp.lower(), "the installer's folder is in the user's TEMP")
        self.assertRegex(folder_name, UPDATER_FOLDER)
        self.assertEqual(file_name, INSTALLER_NAME)
        # The folder stays: the installer runs from it.
        self.assertEqual(self.prefix.path(installer).read_bytes(), INSTALLER)
        self.assertEqual(RELEASE.paths().count("/files/Harrowlight-setup.exe"), 1)
        # The clean-up before the hand-off is the one quitting does.
        self.assertTrue(self.prefix.app_data(".window-state.json").is_file(),
                        "no .window-state.json: the clean-up before the hand-off did not run")

    def test_download_signed_by_another_key_leaves_no_folder(self):
        program = self.start_with_waiting_update("Harrowlight-setup.exe", INSTALLER, key=OTHER_KEY)
        self.driver.choose(UPDATE)
        self.wait_update_item(IDLE_LABEL)
        self.assertTrue(program.running(), f"a refused update ended the program: {self.ended(program)}")
        self.assertEqual(self.updater_folders(), [])
        assert_never(self.record, what="the installer ran")

    def test_installer_that_cannot_start_leaves_no_folder(self):
        # Begins as an NSIS installer does, but no system can start it.
        program = self.start_with_waiting_update("Harrowlight-setup.exe", b"MZ" + b"\0not a program" * 64)
        self.driver.choose(UPDATE)
        wait_for(lambda: "/files/Harrowlight-setup.exe" in RELEASE.paths(), what="the download")
        self.wait_update_item(IDLE_LABEL)
        self.assertTrue(program.running(), f"a failed installer start ended the program: {self.ended(program)}")
        self.assertEqual(self.updater_folders(), [])


if __name__ == "__main__":
    unittest.main()
