"""Keys and zoom of the main window, with the stand-in engine raising the
controller's events: Ctrl+W closes to the tray, Ctrl+Q quits with the
window state saved, the engine's own keys stay the engine's, and the zoom
level is clamped, kept in zoom.txt and applied again at the next start."""

import unittest

from winworld import MAIN_CLASS, WineTestCase, wait_for
from test_window import standin_calls

# COREWEBVIEW2_KEY_EVENT_KIND
KEY_DOWN, KEY_UP, SYSTEM_KEY_DOWN = 0, 1, 2
VK_W, VK_Q, VK_R, VK_F, VK_P, VK_LEFT, VK_F5, VK_OEM_PLUS = 0x57, 0x51, 0x52, 0x46, 0x50, 0x25, 0x74, 0xBB


class KeysTest(WineTestCase):

    def start_main(self):
        program = self.start_running()
        self.parent = f"0x{self.main_window()['hwnd']:X}"
        return program

    def raise_event(self, *fields):
        before = len(standin_calls(self.standin_log(), "answer"))
        self.driver.run("standin", "raise", self.parent, *map(str, fields))
        # An answer under a deferral comes later.
        answers = wait_for(lambda: [a for a in standin_calls(self.standin_log(), "answer")[before:]
                                    if a[0] == fields[0]], what=f"the answer to {fields}")
        self.assertEqual(len(answers), 1, f"one answer to {fields}")
        return answers[0][1:]

    def key(self, kind, key, modifiers):
        """Whether the program took the key from the page."""
        return self.raise_event("AcceleratorKeyPressed", kind, key, modifiers) == ["1"]

    def test_the_engines_own_keys_stay_the_engines(self):
        self.start_main()
        cases = [
            (KEY_DOWN, VK_W, "none"),
            (KEY_DOWN, VK_Q, "none"),
            (KEY_DOWN, VK_W, "ctrl+shift"),
            (KEY_DOWN, VK_Q, "ctrl+alt"),
            (KEY_DOWN, VK_R, "ctrl"),         # reload
            (KEY_DOWN, VK_F5, "none"),        # reload
            (KEY_DOWN, VK_F, "ctrl"),         # find
            (KEY_DOWN, VK_P, "ctrl"),         # print
            (KEY_DOWN, VK_OEM_PLUS, "ctrl"),  # zoom
            (SYSTEM_KEY_DOWN, VK_LEFT, "alt"),  # back
            (SYSTEM_KEY_DOWN, VK_W, "alt"),
        ]
        for kind, key, modifiers in cases:
            with self.subTest(kind=kind, key=hex(key), modifiers=modifiers):
                self.assertFalse(self.key(kind, key, modifiers), "the program took the key")
        self.assertTrue(self.main_visible())
        # The release of Ctrl+W is taken too, and does nothing by itself.
        self.assertTrue(self.key(KEY_UP, VK_W, "ctrl"))
        self.assertTrue(self.main_visible(), "the release of Ctrl+W closed the window")

    def test_ctrl_w_closes_the_main_window_to_the_tray(self):
        program = self.start_main()
        self.assertTrue(self.key(KEY_DOWN, VK_W, "ctrl"))
        self.driver.wait_window("hidden")
        self.assertTrue(program.running(), "Ctrl+W ended the program")
        self.assertEqual(wait_for(lambda: self.prefix.app_data("tray-note-shown").is_file(),
                                  what="tray-note-shown after the close"), True)

    def test_ctrl_q_quits_with_the_window_state_saved(self):
        program = self.start_main()
        state_file = self.prefix.app_data(".window-state.json")
        self.assertFalse(state_file.exists())
        self.assertTrue(self.key(KEY_DOWN, VK_Q, "ctrl"))
        self.assertEqual(program.wait_exit(), 0, f"Ctrl+Q: {self.ended(program)}")
        self.assertIn('"main"', state_file.read_text(encoding="utf-8"))

    def test_in_a_popup_ctrl_w_closes_it_and_ctrl_q_quits(self):
        program = self.start_main()
        main = self.main_window()["hwnd"]
        self.assertEqual(self.raise_event("NewWindowRequested", "https://harrowlight.cloud/pay", 480, 360),
                         ["0", "view"], "a sized opening gives a pop-up")

        def popups():
            return [w for w in self.driver.windows(MAIN_CLASS) if "hwnd" in w and w["hwnd"] != main]
        popup = wait_for(lambda: [w for w in popups() if w["visible"]], what="the pop-up window")[0]
        self.parent = f"0x{popup['hwnd']:X}"
        self.assertTrue(self.key(KEY_DOWN, VK_W, "ctrl"))
        wait_for(lambda: not popups(), what="the pop-up closed by Ctrl+W")
        self.assertTrue(self.main_visible(), "Ctrl+W in the pop-up hid the main window")
        self.parent = f"0x{main:X}"
        self.assertEqual(self.raise_event("NewWindowRequested", "https://harrowlight.cloud/sign", 400, 300),
                         ["0", "view"])
        popup = wait_for(lambda: [w for w in popups() if w["visible"]], what="the second pop-up window")[0]
        self.parent = f"0x{popup['hwnd']:X}"
        self.assertTrue(self.key(KEY_DOWN, VK_Q, "ctrl"))
        self.assertEqual(program.wait_exit(), 0, f"Ctrl+Q in a pop-up: {self.ended(program)}")

    def test_zoom_is_clamped_kept_and_applied_at_the_next_start(self):
        program = self.start_main()
        zoom_file = self.prefix.app_data("zoom.txt")
        # Without a file the view starts at the default level.
        self.assertEqual(self.zoom_before_navigation(), "1")
        self.assertFalse(zoom_file.exists())
        # (the level the user chose, the level kept)
        for chosen, kept in (("5", "3"), ("0.1", "0.3"), ("1.5", "1.5")):
            with self.subTest(chosen=chosen):
                self.assertEqual(self.raise_event("ZoomFactorChanged", chosen), [kept], "the view's level after")
                self.assertEqual(zoom_file.read_text(encoding="utf-8"), kept + "\n")
        self.assertTrue(self.key(KEY_DOWN, VK_Q, "ctrl"))
        self.assertEqual(program.wait_exit(), 0, f"Ctrl+Q: {self.ended(program)}")
        self.start_main()
        self.assertEqual(self.zoom_before_navigation(starts=2), "1.5", "the level at the next start")

    def zoom_before_navigation(self, starts=1):
        """The last level put on the view of the `starts`-th start before
        its first navigation."""
        def lines_of_start():
            lines = [line.split("\t") for line in self.standin_log().split("\n")]
            begins = [i for i, f in enumerate(lines) if f[0] == "CreateCoreWebView2EnvironmentWithOptions"]
            if len(begins) < starts:
                return None
            own = lines[begins[starts - 1]:]
            navigate = next((i for i, f in enumerate(own) if f[0] == "Navigate"), None)
            return None if navigate is None else own[:navigate]
        before = wait_for(lines_of_start, what=f"the first navigation of start {starts}")
        levels = [f[1] for f in before if f[0] == "put_ZoomFactor"]
        self.assertTrue(levels, "no zoom level put before the first navigation")
        return levels[-1]


if __name__ == "__main__":
    unittest.main()
