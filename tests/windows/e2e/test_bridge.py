"""The page bridge on the stand-in engine: the scripts every view gets, calls
over the message channel (the view's WebMessageReceived) and over the
bridge's host (http://ipc.localhost/<command> in WebResourceRequested), the
answers the program gives back, and the calls it refuses or never makes.

The page is the stand-in's: a test raises the engine's events as a page
would cause them and reads the program's answers in the stand-in's log
(ExecuteScript for the message channel, the response set or the deferral
completed for the bridge's host). wine shows neither the tooltip nor the
overlay that desktop_set_badge changes: their text and image are unit tests."""

import json
import re
import unittest

from winworld import MAIN_CLASS, START_URL, WineTestCase, assert_never, wait_for

UNESCAPE = {"\\": "\\", "t": "\t", "n": "\n", "r": "\r"}

CALLBACK, ERROR = 1111, 2222
ORIGIN = "https://harrowlight.cloud"
FOREIGN = "https://example.com"
BRIDGE_URL = "http://ipc.localhost/"
KEY_HEADER = "Harrowlight-Invoke-Key"
GUARD_START, GUARD_END = "if (window === top) {\n", "\n}\n"
# COREWEBVIEW2_WEB_RESOURCE_REQUEST_SOURCE_KINDS
DOCUMENT, SHARED_WORKER, SERVICE_WORKER = 1, 2, 4


def log_lines(log):
    """Every logged call: [method, arguments...], unescaped, in order."""
    lines = []
    for line in log.split("\n"):
        if line:
            lines.append([re.sub(r"\\(.)", lambda m: UNESCAPE.get(m.group(1), m.group(1)), f)
                          for f in line.split("\t")])
    return lines


def calls(log, method):
    return [line[1:] for line in log_lines(log) if line[0] == method]


def run_callback(identifier, value):
    return f"window.__HARROWLIGHT_INTERNALS__.runCallback({identifier}, {value})"


def refusal(command):
    return json.dumps(f"Command {command} not allowed by ACL")


class BridgeTest(WineTestCase):

    def setUp(self):
        super().setUp()
        self.start_running()
        self.parent = f"0x{self.main_window()['hwnd']:X}"
        # The program navigates once every script has been taken.
        wait_for(lambda: calls(self.standin_log(), "Navigate"), what="the main window's first navigation")
        self.key = self.invoke_key()

    def invoke_key(self):
        scripts = calls(self.standin_log(), "AddScriptToExecuteOnDocumentCreated")
        keys = set()
        for (script,) in scripts:
            keys.update(re.findall(r'const invokeKey = "([^"]{20})"', script))
        self.assertEqual(len(keys), 1, "the invoke key in the key holder")
        return keys.pop()

    def raise_event(self, *fields):
        self.assertTrue(self.driver.standin("raise", self.parent, *fields), f"the stand-in took {fields}")

    # The message channel

    def message(self, command, payload, key=None, **extra):
        fields = {"cmd": command, "callback": CALLBACK, "error": ERROR, "payload": payload,
                  "options": {"headers": {}, "customProtocolIpcBlocked": False},
                  "__HARROWLIGHT_INVOKE_KEY__": self.key if key is None else key}
        fields.update(extra)
        return json.dumps(fields)

    def scripts_run(self):
        return [args[0] for args in calls(self.standin_log(), "ExecuteScript")]

    def post(self, text, source=START_URL):
        """Raises WebMessageReceived with a text message; gives the scripts
        the program runs in the page for it (waits for the first)."""
        before = len(self.scripts_run())
        self.raise_event("WebMessageReceived", source, json.dumps(text), text)
        return wait_for(lambda: self.scripts_run()[before:], what=f"an answer to the message {text[:80]}")

    def assert_no_script(self, what):
        before = len(self.scripts_run())
        assert_never(lambda: len(self.scripts_run()) > before, what=what)

    # The bridge's host

    def request(self, command, headers, body="", method="POST", source_kind=DOCUMENT, url=None):
        """Raises WebResourceRequested for the bridge's host; gives the
        answer logged: [status, reason, headers, body], ["none"] or, for a
        deferred answer, the one logged when the deferral completes."""
        header_text = "\n".join(f"{name}: {value}" for name, value in headers.items())
        before = len(calls(self.standin_log(), "answer"))
        self.raise_event("WebResourceRequested", url or BRIDGE_URL + command, method, header_text, body,
                         str(source_kind))

        def answers():
            return [a[1:] for a in calls(self.standin_log(), "answer")[before:] if a[0] == "WebResourceRequested"]
        first = wait_for(answers, what=f"the answer to {method} {command}")[0]
        if first != ["deferred"]:
            return first
        return wait_for(lambda: answers()[1:], what=f"the deferred answer to {method} {command}")[0]

    def call_headers(self, origin=ORIGIN, key=None, **drop):
        headers = {"Content-Type": "application/json", "Origin": origin, "Harrowlight-Callback": str(CALLBACK),
                   "Harrowlight-Error": str(ERROR), KEY_HEADER: self.key if key is None else key}
        for name in drop.get("without", ()):
            del headers[name]
        return headers

    def assert_answer(self, answer, status, body, response=None, cors=True):
        self.assertEqual(len(answer), 4, f"a response: {answer}")
        headers = dict(line.split(": ", 1) for line in answer[2].split("\n") if line)
        self.assertEqual(int(answer[0]), status, answer)
        self.assertEqual(answer[3], body, answer)
        if response:
            self.assertEqual(headers.get("Harrowlight-Response"), response, answer)
        self.assertEqual("Access-Control-Allow-Origin" in headers, cors, f"CORS headers: {answer}")


class ScriptsTest(BridgeTest):

    def test_every_script_is_guarded_and_one_holds_the_key(self):
        log = self.standin_log()
        scripts = [s for (s,) in calls(log, "AddScriptToExecuteOnDocumentCreated")]
        self.assertGreaterEqual(len(scripts), 8, "the bridge's scripts")
        for script in scripts:
            self.assertTrue(script.startswith(GUARD_START) and script.endswith(GUARD_END),
                            f"a script without the top-frame guard: {script[:200]!r}")
        holders = [s for s in scripts if self.key in s]
        self.assertEqual(len(holders), 1, "scripts holding the invoke key")
        self.assertIn("window.chrome.webview", holders[0], "the key holder's channel adapter")
        self.assertNotIn("window.chrome.webview", "".join(s for s in scripts if s is not holders[0]))
        # Each script was taken before the next was added, all before the
        # first navigation.
        order = [line[0] if line[0] != "answer" else "answer " + line[1] for line in log_lines(log)]
        relevant = [o for o in order if o in ("AddScriptToExecuteOnDocumentCreated",
                                              "answer AddScriptToExecuteOnDocumentCreated", "Navigate")]
        self.assertEqual(relevant[:2 * len(scripts) + 1],
                         ["AddScriptToExecuteOnDocumentCreated", "answer AddScriptToExecuteOnDocumentCreated"]
                         * len(scripts) + ["Navigate"])

    def test_the_bridge_takes_every_request_to_its_host_from_any_source(self):
        filters = calls(self.standin_log(), "AddWebResourceRequestedFilterWithRequestSourceKinds")
        self.assertIn(["*://ipc.localhost*", "0", str(0xFFFFFFFF)], filters)
        self.assertEqual(calls(self.standin_log(), "add_FrameCreated"), [], "frames are never taken")


class MessageChannelTest(BridgeTest):

    def test_set_badge_answers_null(self):
        scripts = self.post(self.message("desktop_set_badge", {"count": 2}))
        self.assertEqual(scripts[0], run_callback(CALLBACK, "null"))

    def test_refusals(self):
        cases = [
            ("another origin", FOREIGN + "/page"),
            ("a look-alike host", "https://harrowlight.cloud.example.com/services"),
        ]
        for what, source in cases:
            with self.subTest(what):
                scripts = self.post(self.message("desktop_set_badge", {"count": 2}), source=source)
                self.assertEqual(scripts[0], run_callback(ERROR, refusal("desktop_set_badge")))

    def test_a_message_that_is_not_json_gets_a_console_error_and_no_call(self):
        scripts = self.post("{not json")
        self.assertEqual(len(scripts), 1)
        self.assertTrue(scripts[0].startswith("console.error(\"") and scripts[0].endswith("\")"), scripts[0])

    def test_no_call_for_a_wrong_key_or_a_frame(self):
        text = self.message("desktop_set_badge", {"count": 2}, key="0" * 20)
        self.raise_event("WebMessageReceived", START_URL, json.dumps(text), text)
        self.assert_no_script("an answer to a call with a wrong key")
        right = self.message("desktop_set_badge", {"count": 2})
        before = len(calls(self.standin_log(), "answer"))
        self.raise_event("FrameWebMessageReceived", START_URL, json.dumps(right), right)
        self.assertEqual(calls(self.standin_log(), "answer")[before:], [["FrameWebMessageReceived", "0"]],
                         "frames' messages reach no handler of the program")
        self.assert_no_script("an answer to a frame's message")
        # A message that is no text (an object posted) is no call either.
        self.raise_event("WebMessageReceived", START_URL, right)
        self.assert_no_script("an answer to a message posted as an object")

    def test_a_popup_page_is_refused(self):
        main = self.main_window()["hwnd"]
        self.raise_event("NewWindowRequested", START_URL + "/popup", "400", "300")

        def popups():
            return [w for w in self.driver.windows(MAIN_CLASS) if "hwnd" in w and w["hwnd"] != main]
        popup = wait_for(popups, what="the pop-up window")[0]
        self.parent = f"0x{popup['hwnd']:X}"
        wait_for(lambda: self.parent in "\n".join(c[0] for c in calls(self.standin_log(),
                                                                       "CreateCoreWebView2Controller")),
                 what="the pop-up's view")
        scripts = self.post(self.message("desktop_set_badge", {"count": 2}), source=START_URL)
        self.assertEqual(scripts[0], run_callback(ERROR, refusal("desktop_set_badge")))


class BridgeHostTest(BridgeTest):

    def test_set_badge_answers_null(self):
        answer = self.request("desktop_set_badge", self.call_headers(), json.dumps({"count": 2}))
        self.assert_answer(answer, 200, "null", response="ok")

    def test_an_answer_given_later_completes_the_deferral(self):
        before = len(calls(self.standin_log(), "GetDeferral"))
        answer = self.request("desktop_clipboard_image", self.call_headers(), "{}")
        self.assert_answer(answer, 200, "", response="ok")
        self.assertIn("Content-Type: application/octet-stream", answer[2])
        self.assertEqual(calls(self.standin_log(), "GetDeferral")[before:], [["WebResourceRequested"]])
        self.assertEqual(calls(self.standin_log(), "Complete")[-1], ["WebResourceRequested"])

    def test_failures_answered_with_their_texts(self):
        cases = [
            ("a foreign Origin", dict(headers=self.call_headers(origin=FOREIGN)),
             (200, refusal("desktop_set_badge"), "error")),
            ("a GET", dict(headers=self.call_headers(), method="GET"),
             (405, "only POST and OPTIONS are allowed", None)),
            ("no callback header", dict(headers=self.call_headers(without=["Harrowlight-Callback"])),
             (500, "missing Harrowlight-Callback header", None)),
        ]
        for what, request, (status, body, response) in cases:
            with self.subTest(what):
                answer = self.request("desktop_set_badge", body=json.dumps({"count": 2}), **request)
                self.assert_answer(answer, status, body, response=response)

    def test_refused_without_cors_headers(self):
        """A wrong key, or a request from a worker, is answered so that the
        page's fetch fails at the network level: no CORS headers, no body,
        no call."""
        cases = [
            ("a wrong key", dict(headers=self.call_headers(key="0" * 20))),
            ("a service worker", dict(headers=self.call_headers(), source_kind=SERVICE_WORKER)),
            ("a shared worker", dict(headers=self.call_headers(), source_kind=SHARED_WORKER)),
        ]
        for what, request in cases:
            with self.subTest(what):
                answer = self.request("desktop_set_badge", body=json.dumps({"count": 2}), **request)
                self.assert_answer(answer, 403, "", cors=False)
                self.assertEqual(answer[2], "", "no headers at all")

    def test_every_address_on_the_host_is_answered_and_others_are_left(self):
        for url in ("https://ipc.localhost/desktop_set_badge", "http://IPC.localhost:8080/x"):
            with self.subTest(url):
                answer = self.request("", self.call_headers(), json.dumps({"count": 2}), method="GET", url=url)
                self.assert_answer(answer, 405, "only POST and OPTIONS are allowed")
        answer = self.request("", self.call_headers(), "", url="http://ipc.localhost.example.com/desktop_set_badge")
        self.assertEqual(answer, ["none"], "a request to another host is not the bridge's")


class NotifyTest(BridgeTest):

    def test_notify_answers_the_toast_failure_and_a_later_start_delivers_the_link(self):
        # wine has no toasts (WinRT: class not registered): the page gets the
        # notifier's failure text, and the link is stored all the same.
        link = "/services/tickets/7"
        scripts = self.post(self.message("desktop_notify", {"title": "Ticket", "body": "answered", "href": link}))
        self.assertTrue(scripts[0].startswith(
            run_callback(ERROR, '"the notification cannot be shown: ')[:-1]), scripts[0])
        # The page listens to desktop://navigate ...
        handler = 5555
        listened = self.message("plugin:event|listen",
                                {"event": "desktop://navigate", "target": {"kind": "Any"}, "handler": handler})
        before = len(self.scripts_run())
        self.raise_event("WebMessageReceived", START_URL, json.dumps(listened), listened)
        answer = wait_for(lambda: [s for s in self.scripts_run()[before:]
                                   if s.startswith(run_callback(CALLBACK, "")[:-1])],
                          what="the event identifier")[0]
        event_id = int(re.search(r"runCallback\(\d+, (\d+)\)", answer).group(1))
        # ... and a second start brings the window back with the link.
        before = len(self.scripts_run())
        self.wait_running_second(self.start())
        delivered = wait_for(lambda: [s for s in self.scripts_run()[before:] if "desktop://navigate" in s],
                             what="the link delivered to the page")
        self.assertIn(f"payload: {json.dumps(link)}}}, [{event_id}]", delivered[0])

    def wait_running_second(self, program):
        """A second start hands over to the running program and ends."""
        program.wait_exit()
        self.assertEqual(program.process.returncode, 0, self.ended(program))


if __name__ == "__main__":
    unittest.main()
