"""A first start on a machine without the engine: the program registers
itself to start at logon (under HKLM where it may write, under HKCU when
HKLM's Run key is read-only, and not at all once the marker exists), then
fails to build its main window with the one startup failure line, ends with
a non-zero status and shows no window."""

import unittest

from winworld import (RUN_VALUE, STARTUP_FAILURE, WindowWatch, WineTestCase, read_only_run_key, run_value)

# What wine's LoadLibraryExW gives for a DLL path that does not exist.
NO_ENGINE = STARTUP_FAILURE + "WebView2Loader.dll could not be loaded (error 126)"


class FirstStartWithoutEngineTest(WineTestCase):
    standin = False

    def start_without_engine(self):
        """Runs the program to its end; checks the failure and gives nothing."""
        watch = WindowWatch(self.driver)
        program = self.start()
        status = program.wait_exit()
        seen = watch.finish()
        stderr = program.stderr()
        self.assertNotEqual(status, 0, f"a start without the engine ended with status 0; stderr: {stderr!r}")
        self.assertIn(stderr, (NO_ENGINE + "\n", NO_ENGINE + "\r\n"),
                      "the standard error stream must hold exactly the startup failure line")
        self.assertEqual([w["window"] for w in seen if w["ever_visible"]], [], "a window was shown")

    def marker(self):
        path = self.prefix.app_data("autostart-initialized")
        return path.read_bytes() if path.is_file() else None

    def test_first_start_registers_under_hklm(self):
        self.start_without_engine()
        self.assertEqual(run_value(self.driver, "HKLM"), RUN_VALUE)
        self.assertIsNone(run_value(self.driver, "HKCU"))
        self.assertEqual(self.marker(), b"1")

    def test_first_start_registers_under_hkcu_when_hklm_is_read_only(self):
        read_only_run_key(self.driver, "HKLM")
        self.start_without_engine()
        self.assertEqual(run_value(self.driver, "HKCU"), RUN_VALUE)
        self.assertIsNone(run_value(self.driver, "HKLM"))
        self.assertEqual(self.marker(), b"1")

    def test_later_start_registers_nothing(self):
        marker = self.prefix.app_data("autostart-initialized")
        marker.parent.mkdir(parents=True, exist_ok=True)
        marker.write_bytes(b"1")
        self.start_without_engine()
        self.assertIsNone(run_value(self.driver, "HKLM"))
        self.assertIsNone(run_value(self.driver, "HKCU"))

    def test_first_start_where_nothing_can_be_registered(self):
        read_only_run_key(self.driver, "HKLM")
        read_only_run_key(self.driver, "HKCU")
        self.start_without_engine()
        self.assertIsNone(run_value(self.driver, "HKLM"))
        self.assertIsNone(run_value(self.driver, "HKCU"))
        # The attempt is made once: the marker stays.
        self.assertEqual(self.marker(), b"1")


if __name__ == "__main__":
    unittest.main()
