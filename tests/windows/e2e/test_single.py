"""One instance per user: a second start hands its arguments to the running
one and ends with 0, which brings the main window forward unless the
arguments hold --hidden; hand-offs that are not the program's own (another
dwData, no data, text that is not UTF-8, the older "|" format) are answered
without harm."""

import unittest

from winworld import EXE, MAIN_SIZE, TRAY_CLASS, WineTestCase, assert_never, wait_for

FORMAT = 1543
FORMAT_BARS = 1542


def payload(*fields, separator=b"\0"):
    return separator.join(f if isinstance(f, bytes) else f.encode() for f in fields)


# name, dwData, payload (None: no data pointer), whether the window comes forward
HAND_OFFS = [
    ("another dwData", 7, payload("C:\\", EXE), False),
    ("with --hidden", FORMAT, payload("C:\\", EXE, "--hidden"), False),
    ("older format with --hidden", FORMAT_BARS, payload("C:\\", EXE, "--hidden", separator=b"|"), False),
    ("older format, up to its first zero byte", FORMAT_BARS,
     payload("C:\\", EXE) + b"\0|--hidden", True),
    ("no data", FORMAT, None, True),
    ("empty data", FORMAT, b"", True),
    ("text that is not UTF-8", FORMAT, payload(b"C:\\\xff", EXE, b"--hidden\xc3"), True),
    ("older format", FORMAT_BARS, payload("C:\\", EXE, separator=b"|"), True),
    ("a plain second start", FORMAT, payload("C:\\users", EXE), True),
]


class SecondStartTest(WineTestCase):

    def test_second_start_brings_the_hidden_window_forward(self):
        first = self.start_running("--hidden")
        second = self.start()
        self.assertEqual(second.wait_exit(), 0, f"the second start: {self.ended(second)}")
        window = self.driver.wait_window("visible")
        self.assertFalse(window["iconic"])
        self.assertTrue(first.running())
        self.assertEqual(len([w for w in self.driver.windows(TRAY_CLASS) if "hwnd" in w]), 1,
                         "tray windows after the second start")

    def test_second_start_restores_a_minimised_window(self):
        self.start_running()
        self.driver.minimize(self.main_window()["hwnd"])
        wait_for(lambda: self.main_window()["iconic"], what="the main window to be minimised")
        second = self.start()
        self.assertEqual(second.wait_exit(), 0, f"the second start: {self.ended(second)}")
        window = wait_for(lambda: (lambda w: not w["iconic"] and w["visible"] and w)(self.main_window()),
                          what="the main window to be restored")
        self.assertEqual(tuple(window["client"]), MAIN_SIZE)

    def test_second_start_with_hidden_changes_nothing(self):
        first = self.start_running("--hidden")
        second = self.start("--hidden")
        self.assertEqual(second.wait_exit(), 0, f"the second start: {self.ended(second)}")
        assert_never(self.main_visible, what="a second start with --hidden showed the main window")
        self.assertTrue(first.running())

    def test_hand_offs_sent_by_the_driver(self):
        program = self.start_running("--hidden")
        for name, dw_data, data, shows in HAND_OFFS:
            with self.subTest(name):
                answer = self.driver.copydata(dw_data, data)
                self.assertEqual(answer, 1)
                if shows:
                    window = self.driver.wait_window("visible")
                    self.driver.close(window["hwnd"])
                    self.driver.wait_window("hidden")
                else:
                    assert_never(self.main_visible, what=f"the hand-off ({name}) showed the main window")
                self.assertTrue(program.running(), f"the hand-off ({name}) ended the program")


if __name__ == "__main__":
    unittest.main()
