"""The main window's navigation rule and new windows, with the stand-in
engine raising the engine's events on the driver's word: a refused
main-frame navigation is cancelled, its document request is answered
locally, and its address reaches the desktop's default browser or mail
program (a recorder registered as both); "tel:" reaches nothing; a frame's
navigation passes untouched. Sized openings give pop-up windows "popup-N"
whose records are in the window-state file at quit; an unsized opening on a
service host loads in the main window."""

import json
import os
import shutil
import unittest
from pathlib import Path

from test_window import standin_calls
from winworld import MAIN_CLASS, PRODUCT, QUIT, WineTestCase, assert_never, wait_for

RECORDER_FOLDER = r"C:\recorder"
RECORDER = RECORDER_FOLDER + r"\open_recorder.exe"
RECORD = RECORDER_FOLDER + r"\opened.txt"
# The schemes whose default program the recorder stands in for; "tel" too,
# so that an address handed on by mistake would show.
SCHEMES = ("http", "https", "mailto", "tel")
DOCUMENT = "1"  # COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT
OPERATION_CANCELED = "14"  # COREWEBVIEW2_WEB_ERROR_STATUS_OPERATION_CANCELED
# The local answer to a refused address's document request: no content,
# which leaves the page where it is.
LOCAL_ANSWER = ["WebResourceRequested", "204", "No Content", "", ""]
NO_ANSWER = ["WebResourceRequested", "none"]


def parent_text(window):
    """A window as the stand-in names a view's parent."""
    return f"0x{int(window['hwnd']):X}"


class NavigationTest(WineTestCase):

    def setUp(self):
        super().setUp()
        recorder = os.environ.get("HARROWLIGHT_OPEN_RECORDER", "")
        if not recorder or not Path(recorder).is_file():
            raise AssertionError("missing the recorder open_recorder.exe (tests/windows, build target open_recorder): "
                                 f"HARROWLIGHT_OPEN_RECORDER={recorder!r} is not a file")
        folder = self.prefix.path(RECORDER_FOLDER)
        folder.mkdir(parents=True)
        shutil.copy2(recorder, folder / "open_recorder.exe")
        for scheme in SCHEMES:
            self.driver.reg_set("HKLM", rf"Software\Classes\{scheme}", "URL Protocol", "sz", "")
            self.driver.reg_set("HKLM", rf"Software\Classes\{scheme}\shell\open\command", "", "sz",
                                f'"{RECORDER}" "{RECORD}" "%1"')

    # The stand-in and its log

    def raise_event(self, view_parent, event, *fields):
        self.driver.run("standin", "raise", view_parent, event, *fields)

    def calls(self, method):
        return standin_calls(self.standin_log(), method)

    def last_answer(self, event):
        answers = [a for a in self.calls("answer") if a[0] == event]
        if not answers:
            raise AssertionError(f"the stand-in logged no answer to {event}")
        return answers[-1]

    def recorded(self):
        path = self.prefix.path(RECORD)
        return path.read_text(encoding="utf-8").splitlines() if path.exists() else []

    def start_main(self):
        program = self.start_running()
        wait_for(lambda: self.calls("Navigate"), what="the main window's first navigation")
        return program, parent_text(self.main_window())

    # Refused navigations

    def test_refused_main_frame_navigations_are_cancelled_answered_locally_and_handed_on(self):
        _, main = self.start_main()
        refused = ["https://elsewhere.example/page?q=%ED%95%9C#top", "mailto:someone@example.com",
                   "http://harrowlight.cloud/plain", "https://a.harrowlight.cloud/deeper"]
        for address in refused:
            with self.subTest(address=address):
                self.raise_event(main, "NavigationStarting", address, "1", "0")
                self.assertEqual(self.last_answer("NavigationStarting"), ["NavigationStarting", "1"])
                self.assertIn([address, DOCUMENT], self.calls("AddWebResourceRequestedFilter"))
                # The request the engine may have sent all the same is
                # answered here, once; the filter goes with it.
                self.raise_event(main, "WebResourceRequested", address, "GET", "", "")
                self.assertEqual(self.last_answer("WebResourceRequested"), LOCAL_ANSWER)
                self.assertIn([address, DOCUMENT], self.calls("RemoveWebResourceRequestedFilter"))
                self.raise_event(main, "WebResourceRequested", address, "GET", "", "")
                self.assertEqual(self.last_answer("WebResourceRequested"), NO_ANSWER)
        # Each address reaches the default browser or mail program once.
        wait_for(lambda: len(self.recorded()) >= len(refused), what="the refused addresses at the recorder")
        assert_never(lambda: len(self.recorded()) > len(refused), what="more addresses than were refused")
        self.assertEqual(sorted(self.recorded()), sorted(refused))

        # Allowed addresses go ahead, with nothing of the above.
        filters = len(self.calls("AddWebResourceRequestedFilter"))
        for address in ("https://harrowlight.cloud/console?x=1", "https://ADMIN.harrowlight.cloud/", "about:blank",
                        "data:text/html,hi"):
            with self.subTest(address=address):
                self.raise_event(main, "NavigationStarting", address, "0", "0")
                self.assertEqual(self.last_answer("NavigationStarting"), ["NavigationStarting", "0"])
        self.assertEqual(len(self.calls("AddWebResourceRequestedFilter")), filters)

        # A refused navigation that ends before its request is seen stops
        # the local answer: nothing of that address is held afterwards.
        address = "https://gone.example/"
        self.raise_event(main, "NavigationStarting", address, "1", "0")
        self.raise_event(main, "NavigationCompleted", "0", OPERATION_CANCELED)
        self.assertIn([address, DOCUMENT], self.calls("RemoveWebResourceRequestedFilter"))
        self.raise_event(main, "WebResourceRequested", address, "GET", "", "")
        self.assertEqual(self.last_answer("WebResourceRequested"), NO_ANSWER)
        wait_for(lambda: address in self.recorded(), what=f"{address} at the recorder")

    def test_tel_reaches_nothing_and_frames_pass_untouched(self):
        _, main = self.start_main()
        self.raise_event(main, "NavigationStarting", "tel:+821012345678", "1", "0")
        self.assertEqual(self.last_answer("NavigationStarting"), ["NavigationStarting", "1"])
        # Frames are never judged: no handler for their navigations at all.
        self.assertEqual(self.calls("add_FrameNavigationStarting"), [])
        cancels = len(self.calls("put_Cancel"))
        for address in ("https://elsewhere.example/frame", "mailto:frame@example.com"):
            self.raise_event(main, "FrameNavigationStarting", address, "1", "0")
            self.assertEqual(self.last_answer("FrameNavigationStarting"), ["FrameNavigationStarting", "0"])
        self.assertEqual(len(self.calls("put_Cancel")), cancels)
        # A mail address afterwards shows that the recorder works; nothing
        # before it was handed on.
        self.raise_event(main, "NavigationStarting", "mailto:after@example.com", "1", "0")
        wait_for(lambda: self.recorded(), what="the mail address at the recorder")
        assert_never(lambda: self.recorded() != ["mailto:after@example.com"],
                     what="an address other than the last mail address at the recorder")

    # New windows

    def windows_of_class(self):
        return [w for w in self.driver.windows(MAIN_CLASS) if "hwnd" in w]

    def open_popup(self, main, address, width, height):
        """A sized opening; gives the new window (and checks how it was made)."""
        before = {w["hwnd"] for w in self.windows_of_class()}
        answers = len(self.calls("answer"))
        self.raise_event(main, "NewWindowRequested", address, str(width), str(height))
        wait_for(lambda: len([a for a in self.calls("answer")[answers:] if a[0] == "NewWindowRequested"]),
                 what=f"the answer to the opening of {address}")
        self.assertEqual(self.last_answer("NewWindowRequested"), ["NewWindowRequested", "0", "view"])
        popup = wait_for(lambda: [w for w in self.windows_of_class() if w["hwnd"] not in before and w["visible"]],
                         what=f"the pop-up window of {address}")[0]
        # The engine got a view made for it in the new window, in the same
        # environment, with nothing loaded before.
        self.assertEqual(self.calls("NewWindow")[-1], [parent_text(popup), MAIN_CLASS, "fresh"])
        log = self.standin_log().split("\n")
        made = max(i for i, line in enumerate(log)
                   if line.startswith("CreateCoreWebView2Controller\t" + parent_text(popup)))
        given = max(i for i, line in enumerate(log) if line.startswith("put_NewWindow\t"))
        # The web layer was attached before the view was handed over.
        self.assertIn("add_DocumentTitleChanged", [line.split("\t")[0] for line in log[made:given]])
        return popup

    def test_sized_openings_give_popup_windows_recorded_at_quit(self):
        program, main = self.start_main()
        first = self.open_popup(main, "https://harrowlight.cloud/pay", 480, 360)
        self.assertEqual(first["title"], PRODUCT)
        self.assertEqual(tuple(first["client"]), (480, 360), "the requested size as the inner size")
        # Whatever the address, also another site's, once the page of the
        # service asks.
        second = self.open_popup(main, "https://elsewhere.example/sign-in", 500, 420)
        self.assertEqual(len(self.windows_of_class()), 3)

        # The pop-up's title follows its document.
        self.raise_event(parent_text(first), "DocumentTitleChanged", "결제 창")
        wait_for(lambda: [w for w in self.windows_of_class() if w["hwnd"] == first["hwnd"] and w["title"] == "결제 창"],
                 what="the pop-up's title from its document")
        self.assertEqual([w["title"] for w in self.windows_of_class() if w["hwnd"] == second["hwnd"]], [PRODUCT])

        # A pop-up's own openings give nothing.
        self.raise_event(parent_text(second), "NewWindowRequested", "https://harrowlight.cloud/more", "300", "300")
        self.assertEqual(self.last_answer("NewWindowRequested"), ["NewWindowRequested", "1", "null"])

        # Closing a pop-up destroys it; its record stays.
        self.driver.close(first["hwnd"])
        wait_for(lambda: first["hwnd"] not in {w["hwnd"] for w in self.windows_of_class()},
                 what="the closed pop-up gone")
        self.assertIn(second["hwnd"], {w["hwnd"] for w in self.windows_of_class()})
        # A pop-up's page may close its window; the main window's may not.
        self.raise_event(main, "WindowCloseRequested")
        self.raise_event(parent_text(second), "WindowCloseRequested")
        wait_for(lambda: second["hwnd"] not in {w["hwnd"] for w in self.windows_of_class()},
                 what="the pop-up its page closed gone")
        self.assertTrue(self.main_window()["visible"], "the main window stays")
        self.driver.choose(QUIT)
        self.assertEqual(program.wait_exit(), 0, f"quit: {self.ended(program)}")
        state = json.loads(self.prefix.app_data(".window-state.json").read_text(encoding="utf-8"))
        self.assertEqual(sorted(state), ["main", "popup-0", "popup-1"])
        self.assertEqual((state["popup-0"]["width"], state["popup-0"]["height"]), (480, 360))
        self.assertEqual((state["popup-1"]["width"], state["popup-1"]["height"]), (500, 420))

    def test_unsized_openings_load_in_the_main_window_or_go_to_the_browser(self):
        _, main = self.start_main()
        navigations = len(self.calls("Navigate"))
        self.raise_event(main, "NewWindowRequested", "https://admin.harrowlight.cloud/users")
        self.assertEqual(self.last_answer("NewWindowRequested"), ["NewWindowRequested", "1", "null"])
        self.assertEqual(self.calls("Navigate")[navigations:], [["https://admin.harrowlight.cloud/users"]])
        # Elsewhere: the default browser, and no window either.
        self.raise_event(main, "NewWindowRequested", "https://elsewhere.example/help")
        self.assertEqual(self.last_answer("NewWindowRequested"), ["NewWindowRequested", "1", "null"])
        wait_for(lambda: self.recorded() == ["https://elsewhere.example/help"], what="the address at the recorder")
        self.assertEqual(self.calls("Navigate")[navigations + 1:], [])
        self.assertEqual(len(self.windows_of_class()), 1, "a window for an unsized opening")
        self.assertEqual(self.calls("NewWindow"), [])


if __name__ == "__main__":
    unittest.main()
