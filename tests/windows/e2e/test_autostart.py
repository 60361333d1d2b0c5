"""The tray's autostart entry: toggling the Run value under HKLM, falling
back to HKCU where HKLM's Run key is read-only, and re-approving an entry
that the system's startup-apps settings switched off."""

import unittest

from winworld import (APPROVAL_KEY, AUTOSTART, RUN_KEY, RUN_VALUE, PRODUCT, WineTestCase, menu_entry,
                      read_only_run_key, run_value, wait_for)

APPROVED = "02" + "00" * 11
# What the startup-apps settings write for an entry switched off: 03, then
# the time of switching off.
SWITCHED_OFF = "030000" + "00" + "60a1b2c3d4e5d601"


class AutostartToggleTest(WineTestCase):

    def checked(self):
        return menu_entry(self.driver.read_menu(), AUTOSTART)["checked"]

    def wait_checked(self, expected):
        wait_for(lambda: self.checked() == expected, what=f"the autostart entry to be {'un' * (not expected)}checked")

    def wait_run_values(self, hklm, hkcu):
        def values():
            return run_value(self.driver, "HKLM"), run_value(self.driver, "HKCU")
        wait_for(lambda: values() == (hklm, hkcu), what=f"Run values HKLM={hklm!r}, HKCU={hkcu!r}")

    def toggle_round(self, root):
        """From registered under root: off, then on again."""
        registered = (RUN_VALUE, None) if root == "HKLM" else (None, RUN_VALUE)
        self.wait_run_values(*registered)
        self.assertTrue(self.checked(), "registered at the first start, the entry must start checked")
        self.driver.choose(AUTOSTART)
        self.wait_run_values(None, None)
        self.wait_checked(False)
        self.driver.choose(AUTOSTART)
        self.wait_run_values(*registered)
        self.wait_checked(True)

    def test_toggle_under_hklm(self):
        self.start_running("--hidden")
        self.toggle_round("HKLM")

    def test_toggle_under_hkcu_when_hklm_is_read_only(self):
        read_only_run_key(self.driver, "HKLM")
        self.start_running("--hidden")
        self.toggle_round("HKCU")

    def re_approve(self, root):
        """An entry registered under root and switched off there before the
        start: unchecked; the toggle approves it again."""
        marker = self.prefix.app_data("autostart-initialized")
        marker.parent.mkdir(parents=True, exist_ok=True)
        marker.write_bytes(b"1")
        self.driver.reg_set(root, RUN_KEY, PRODUCT, "sz", RUN_VALUE)
        self.driver.reg_set(root, APPROVAL_KEY, PRODUCT, "binary", SWITCHED_OFF)
        self.start_running("--hidden")
        self.assertFalse(self.checked(), "an entry switched off in the startup-apps settings must start unchecked")
        self.driver.choose(AUTOSTART)
        wait_for(lambda: self.driver.reg_get(root, APPROVAL_KEY, PRODUCT).get("hex") == APPROVED,
                 what=f"the approval value under {root} to be 02 and eleven zero bytes")
        self.assertEqual(self.driver.reg_get(root, APPROVAL_KEY, PRODUCT)["type"], "REG_BINARY")
        self.assertEqual(run_value(self.driver, root), RUN_VALUE)
        self.wait_checked(True)

    def test_toggle_re_approves_an_entry_switched_off_under_hklm(self):
        self.re_approve("HKLM")

    def test_toggle_re_approves_an_entry_switched_off_under_hkcu(self):
        # Enabling writes under HKCU only where HKLM refuses it.
        read_only_run_key(self.driver, "HKLM")
        self.re_approve("HKCU")
        self.assertIsNone(run_value(self.driver, "HKLM"))


if __name__ == "__main__":
    unittest.main()
