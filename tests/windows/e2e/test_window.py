"""The main window and the tray, with the stand-in engine: the window on the
start address at its built-in size, hidden starts, the tray's clicks and
menu, closing to the tray, and quitting with the window state saved."""

import json
import re
import unittest

from winworld import (AUTOSTART, HANDOFF_CLASS, HANDOFF_TITLE, IDENTIFIER, MAIN_SIZE, MENU, OPEN, PRODUCT, QUIT,
                      START_URL, TRAY_CLASS, VERSION_ITEM, WineTestCase, assert_never, entries, wait_for)

# The stand-in's escapes in its log's fields.
UNESCAPE = {"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}
STATE_KEYS = ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible", "decorated", "fullscreen"]


def standin_calls(log, method):
    """The arguments of every logged call of a method (the stand-in writes
    one line per call: the method, then its arguments, each after a TAB)."""
    calls = []
    for line in log.split("\n"):
        fields = line.split("\t")
        if fields[0] == method:
            calls.append([re.sub(r"\\(.)", lambda m: UNESCAPE.get(m.group(1), m.group(1)), f) for f in fields[1:]])
    return calls


class MainWindowTest(WineTestCase):

    def test_start_shows_the_main_window_on_the_start_address(self):
        self.start_running()
        window = self.main_window()
        self.assertEqual(window["title"], PRODUCT)
        self.assertTrue(window["visible"])
        self.assertFalse(window["iconic"])
        self.assertEqual(tuple(window["client"]), MAIN_SIZE, "the main window's client size")
        navigations = wait_for(lambda: standin_calls(self.standin_log(), "Navigate"),
                               what="a Navigate call in the stand-in's log")
        self.assertEqual(navigations[0], [START_URL])
        environments = standin_calls(self.standin_log(), "CreateCoreWebView2EnvironmentWithOptions")
        self.assertEqual(environments, [[rf"{self.prefix.localappdata}\{IDENTIFIER}\WebView2"]],
                         "one engine environment, with the user data folder in %LOCALAPPDATA%")
        handoff = self.driver.windows(HANDOFF_CLASS, HANDOFF_TITLE)
        self.assertEqual(len([w for w in handoff if "hwnd" in w]), 1, f"the hand-off window: {handoff}")

    def test_hidden_start_shows_nothing_until_the_tray_icon_is_clicked(self):
        self.start_running("--hidden")
        assert_never(self.main_visible, what="the main window was shown after a --hidden start")
        wait_for(lambda: standin_calls(self.standin_log(), "Navigate"), what="the hidden window's first navigation")
        self.driver.tray_click("left")
        window = self.driver.wait_window("visible")
        self.assertEqual(tuple(window["client"]), MAIN_SIZE)
        self.assertEqual(window["title"], PRODUCT)

    def test_tray_menu(self):
        self.start_running("--hidden")
        self.driver.tray_click("right")
        menu = self.driver.menu()
        try:
            self.assertEqual(entries(menu), MENU)
            # The first start has just registered the program at logon.
            self.assertEqual([e["id"] for e in menu if e["checked"]], [AUTOSTART], "checked entries")
            self.assertEqual([e["position"] for e in menu if e["submenu"]], [], "entries with a submenu")
            self.assertFalse(self.main_visible(), "the right click showed the main window")
        finally:
            self.driver.menu_close()
        self.assertEqual(len(self.driver.windows(TRAY_CLASS)), 1)

    def test_open_and_the_version_entry(self):
        program = self.start_running("--hidden")
        # The version line is information only.
        self.driver.choose(VERSION_ITEM)
        assert_never(self.main_visible, what="the version entry showed the main window")
        self.assertTrue(program.running())
        self.driver.choose(OPEN)
        self.driver.wait_window("visible")

    def test_close_hides_to_the_tray_and_marks_the_note_once(self):
        program = self.start_running()
        marker = self.prefix.app_data("tray-note-shown")
        self.assertFalse(marker.exists(), "tray-note-shown before any close")
        self.driver.close(self.main_window()["hwnd"])
        self.driver.wait_window("hidden")
        self.assertEqual(wait_for(lambda: marker.is_file() and marker.read_bytes(), what="tray-note-shown"), b"1")
        self.assertTrue(program.running(), "closing the main window ended the program")
        self.driver.tray_click("left")
        self.driver.wait_window("visible")
        self.driver.close(self.main_window()["hwnd"])
        self.driver.wait_window("hidden")
        self.assertTrue(program.running(), "the second close ended the program")
        self.assertEqual(marker.read_bytes(), b"1")

    def test_quit_ends_with_zero_and_saves_the_window_state(self):
        program = self.start_running()
        state_file = self.prefix.app_data(".window-state.json")
        self.assertFalse(state_file.exists())
        self.driver.choose(QUIT)
        self.assertEqual(program.wait_exit(), 0, f"quit: {self.ended(program)}")
        self.assertTrue(state_file.is_file(), f"no {state_file.name} after quit")
        text = state_file.read_text(encoding="utf-8")
        records = json.loads(text, object_pairs_hook=lambda pairs: pairs)
        labels = [label for label, _ in records]
        self.assertEqual(labels, ["main"])
        main = records[0][1]
        self.assertEqual([k for k, _ in main], STATE_KEYS, "the record's members and their order")
        main = dict(main)
        self.assertEqual((main["width"], main["height"]), MAIN_SIZE)
        self.assertEqual((main["maximized"], main["decorated"], main["fullscreen"]), (False, True, False))
        # Pretty-printed with two spaces, no line end after the last brace.
        self.assertEqual(text, json.dumps({"main": main}, indent=2))


if __name__ == "__main__":
    unittest.main()
