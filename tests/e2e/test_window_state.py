"""The window-state file end to end: the real program places its windows
from $XDG_STATE_HOME/cloud.harrowlight.desktop/.window-state.json, tracks
what the user does to them (moved and resized from outside with xdotool, as
a user would) and writes every window's record when it quits from the tray.

Runs inside the world: tests/e2e/world -- /usr/bin/python3 -m unittest -v test_window_state
"""

import json
import os
import re
import subprocess
from pathlib import Path

from harness import CONSOLE_URL, PRODUCT_NAME, Cursor, run_step, wait_for, window_size
from test_tray import TrayTestCase

STATE = Path(os.environ["XDG_STATE_HOME"]) / "cloud.harrowlight.desktop" / ".window-state.json"


def geometry(window_id):
    """(x, y) of the window's frame and (width, height) of its inside."""
    out = subprocess.run(["xwininfo", "-id", str(window_id)], capture_output=True, text=True).stdout
    ax = int(re.search(r"Absolute upper-left X:\s*(-?\d+)", out).group(1))
    ay = int(re.search(r"Absolute upper-left Y:\s*(-?\d+)", out).group(1))
    rx = int(re.search(r"Relative upper-left X:\s*(-?\d+)", out).group(1))
    ry = int(re.search(r"Relative upper-left Y:\s*(-?\d+)", out).group(1))
    return (ax - rx, ay - ry), window_size(window_id)


class WindowStateTest(TrayTestCase):

    def setUp(self):
        super().setUp()
        if STATE.exists():
            STATE.unlink()

    def quit(self, app, tray):
        tray.choose("종료 (알림을 받지 않음)")
        self.assertEqual(app.wait_exit(), 0)
        return json.loads(STATE.read_text())

    def test_first_start_then_quit_writes_the_main_record_and_the_next_start_uses_it(self):
        app, tray, log = self.start_with_tray()
        window = app.wait_window(PRODUCT_NAME)
        self.assertEqual(window_size(window.id), (1280, 840))
        # Moved and resized by the user.
        subprocess.run(["xdotool", "windowsize", "--sync", str(window.id), "1000", "700"], check=False)
        subprocess.run(["xdotool", "windowmove", "--sync", str(window.id), "120", "90"], check=False)
        wait_for(lambda: window_size(window.id) == (1000, 700), what="the resize")
        position, size = geometry(window.id)
        records = self.quit(app, tray)
        main = records["main"]
        self.assertEqual((main["width"], main["height"]), (1000, 700))
        self.assertEqual((main["x"], main["y"]), position)
        self.assertFalse(main["maximized"])
        text = STATE.read_text()
        self.assertFalse(text.endswith("\n"))
        self.assertEqual(list(main), ["width", "height", "x", "y", "prev_x", "prev_y", "maximized", "visible",
                                      "decorated", "fullscreen"])
        # The next start puts the window there.
        app, tray, log = self.start_with_tray(log=log)
        window = app.wait_window(PRODUCT_NAME)
        wait_for(lambda: geometry(window.id) == (position, (1000, 700)), what="the saved placement")

    def test_closing_to_the_tray_keeps_the_record_and_popups_keep_theirs(self):
        app, tray, log = self.start_with_tray()
        app.wait_window(PRODUCT_NAME)
        for n in range(2):
            cursor = Cursor()
            run_step(f"window.p{n} = window.open('https://harrowlight.cloud/popup?title=Popup{n}', '_blank', "
                     f"'width={400 + n * 100},height=300')")
            cursor.wait_loaded(f"https://harrowlight.cloud/popup?title=Popup{n}", role="popup")
            run_step(f"window.p{n}.close()")
        records = self.quit(app, tray)
        self.assertEqual(sorted(records), ["main", "popup-0", "popup-1"])
        self.assertEqual(records["popup-1"]["width"], 500)
        # At the next run the first pop-up takes the saved placement of popup-0.
        app, tray, log = self.start_with_tray(log=log)
        app.wait_window(PRODUCT_NAME)
        cursor = Cursor()
        run_step("window.q = window.open('https://harrowlight.cloud/popup?title=Again', '_blank', 'width=600,height=500')")
        cursor.wait_loaded("https://harrowlight.cloud/popup?title=Again", role="popup")
        popup = wait_for(lambda: next((w for w in app.windows() if w.title == "Again"), None), what="the pop-up")
        wait_for(lambda: window_size(popup.id) == (records["popup-0"]["width"], records["popup-0"]["height"]),
                 what="the pop-up at popup-0's saved size")
