"""Downloads, the context menu and permissions, with the stand-in engine
raising the engine's events on the driver's word: every download gets a
free name of its own in the user's Downloads folder and never overwrites a
file, a device name gets a safe one, an interrupted download leaves nothing
behind; the context menu keeps only its editing, copying, spelling and
history entries; permissions are answered without asking."""

import unittest

from test_window import standin_calls
from winworld import WineTestCase, wait_for

STANDIN_CLASS = "HarrowlightWebView2StandIn"
DRIVER_COMMAND = 0x484C5354  # WM_COPYDATA dwData of a stand-in command ("HLST")
STANDIN_CONTENT = b"downloaded by the stand-in\n"
EARLIER = b"a file the user had already\n"
COMPLETED, INTERRUPTED = 2, 1
ALLOW, DENY = 1, 2


def escape(field):
    return field.replace("\\", "\\\\").replace("\t", "\\t").replace("\n", "\\n").replace("\r", "\\r")


class EngineEventsTest(WineTestCase):

    def setUp(self):
        super().setUp()
        # The template's Downloads is a folder of the prefix (make-prefix).
        self.downloads_windows = rf"C:\users\{self.prefix.user}\Downloads"
        self.downloads = self.prefix.path(self.downloads_windows)
        self.assertFalse(self.downloads.is_symlink(), "the prefix's Downloads must not lead out of it")
        self.downloads.mkdir(exist_ok=True)
        (self.downloads / "report.pdf").write_bytes(EARLIER)

    def start_view(self):
        """Starts the program; gives the main view's parent window as the
        stand-in names it."""
        self.start_running()
        calls = wait_for(lambda: standin_calls(self.standin_log(), "CreateCoreWebView2Controller"),
                         what="the main view in the stand-in's log")
        wait_for(lambda: standin_calls(self.standin_log(), "Navigate"), what="the main view's first navigation")
        return calls[0][0]

    def raise_event(self, parent, event, *fields):
        """Has the stand-in raise `event` on the view; gives the stand-in's
        logged answer to it."""
        before = len(self.answers(event))
        command = "\t".join(["raise", parent, event] + [escape(f) for f in fields])
        values = self.driver.run("copydata", STANDIN_CLASS, "", str(DRIVER_COMMAND), command.encode().hex())
        self.assertEqual(values[0]["answer"], 1, f"the stand-in did not take {command!r}")
        answers = self.answers(event)
        self.assertEqual(len(answers), before + 1, f"no answer to {command!r}")
        return answers[-1]

    def answers(self, event):
        return [a[1:] for a in standin_calls(self.standin_log(), "answer") if a and a[0] == event]

    def test_downloads_get_free_names_and_never_overwrite(self):
        parent = self.start_view()
        suggested = self.downloads_windows + "\\"
        cases = [
            # (address, the engine's suggested file, the file it is given)
            ("https://harrowlight.cloud/files/a.pdf", "a.pdf", "a.pdf"),
            ("https://harrowlight.cloud/files/a.pdf", "a.pdf", "a (1).pdf"),
            ("https://other.test/report.pdf", "report.pdf", "report (1).pdf"),
            ("https://harrowlight.cloud/files/con", "CON.txt", "download"),
            ("https://harrowlight.cloud/files/x", "bad<name>?.txt", "badname.txt"),
        ]
        for number, (address, name, given) in enumerate(cases, start=1):
            with self.subTest(name=name, number=number):
                answer = self.raise_event(parent, "DownloadStarting", address, suggested + name)
                # (number, ResultFilePath, Handled: the engine's flyout stays, Cancel)
                self.assertEqual(answer, [str(number), suggested + given, "0", "0"])
                self.assertTrue((self.downloads / given).is_file(), f"{given} was not reserved")
        self.assertEqual((self.downloads / "report.pdf").read_bytes(), EARLIER)

        self.raise_event(parent, "DownloadStateChanged", "1", str(COMPLETED))
        self.raise_event(parent, "DownloadStateChanged", "2", str(INTERRUPTED))
        self.raise_event(parent, "DownloadStateChanged", "3", str(COMPLETED))
        self.assertEqual((self.downloads / "a.pdf").read_bytes(), STANDIN_CONTENT)
        self.assertFalse((self.downloads / "a (1).pdf").exists(), "an interrupted download left its reservation")
        self.assertEqual((self.downloads / "report (1).pdf").read_bytes(), STANDIN_CONTENT)
        self.assertEqual((self.downloads / "report.pdf").read_bytes(), EARLIER, "a file already there was touched")
        # A name freed by an interrupted download is given again.
        answer = self.raise_event(parent, "DownloadStarting", "https://harrowlight.cloud/files/a.pdf",
                                  suggested + "a.pdf")
        self.assertEqual(answer[1], suggested + "a (1).pdf")
        # The toasts that tell the ends cannot be shown under wine: the
        # program goes on.
        self.assertTrue(self.programs[0].running(), self.ended(self.programs[0]))

    def test_context_menu_keeps_only_its_kept_entries(self):
        parent = self.start_view()
        cases = [
            ("back forward reload | saveAs print createQrCode | inspectElement",
             "back forward reload"),
            ("| cut copy paste pasteAndMatchStyle selectAll | | undo redo emoji |",
             "cut copy paste pasteAndMatchStyle selectAll | undo redo emoji"),
            ("spellCheck(spellCheck spellCheck | addToDictionary) | openLinkInNewWindow copyLinkLocation saveLinkAs"
             " | copyImage copyImageLocation saveImageAs openImageInNewWindow",
             "spellCheck(spellCheck spellCheck) | copyLinkLocation | copyImage"),
            ("other(copy paste) extension(copy) custom | spellCheck(addToDictionary) | Copy copy",
             "copy"),
            ("saveAs | print", ""),
        ]
        for menu, left in cases:
            with self.subTest(menu=menu):
                # (what is left, Handled: the engine shows it)
                self.assertEqual(self.raise_event(parent, "ContextMenuRequested", menu), [left, "0"])

    def test_permissions_are_decided_without_asking(self):
        parent = self.start_view()
        clipboard_read = 6
        cases = [
            ("https://harrowlight.cloud/services", clipboard_read, ALLOW),
            ("https://admin.harrowlight.cloud/", clipboard_read, ALLOW),
            ("http://harrowlight.cloud/", clipboard_read, DENY),
            ("https://other.test/", clipboard_read, DENY),
            ("https://harrowlight.cloud/services", 1, DENY),   # microphone
            ("https://harrowlight.cloud/services", 3, DENY),   # geolocation
            ("https://harrowlight.cloud/services", 4, DENY),   # notifications
            ("https://harrowlight.cloud/services", 99, DENY),  # a kind added later
        ]
        for uri, kind, state in cases:
            with self.subTest(uri=uri, kind=kind):
                self.assertEqual(self.raise_event(parent, "PermissionRequested", uri, str(kind)), [str(state)])


if __name__ == "__main__":
    unittest.main()
