"""The page bridge end to end, in the real web view, from the fixture console:
both transports, the access table, argument errors, the custom scheme's own
answers, the focus query and page events.

Runs inside the world: tests/e2e/world -- /usr/bin/python3 -m unittest -v test_bridge
"""

import json
import re
import secrets
import subprocess
import unittest
from urllib.parse import quote

from harness import (
    CONSOLE_URL, PRODUCT_NAME,
    ConsoleAppCase, Cursor, WorldTestCase,
    assert_never, js, queue_step, run_step, wait_for,
)

Z85_ALPHABET = set("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-:+=^!/*?&<>()[]{}@%$#")

# Page-side helpers put in front of every step of this file.
PRELUDE = r"""
const hl = window.__HARROWLIGHT_INTERNALS__;
const api = window.__HARROWLIGHT__;

// A call's outcome as JSON; a byte buffer cannot cross as itself.
function shape(value) {
  if (value instanceof ArrayBuffer) return {ArrayBuffer: value.byteLength};
  return value === undefined ? null : value;
}
function outcome(promise) {
  return promise.then((value) => ({ok: true, value: shape(value)}),
                      (error) => ({ok: false, error: shape(error)}));
}

// Records every request the bridge makes to the custom scheme, and its answer.
// The bridge looks fetch up at call time, so a wrapper installed now sees it.
function watchFetch() {
  if (!window.__ipcFetches) {
    window.__ipcFetches = [];
    const original = window.fetch;
    window.fetch = function (input, init) {
      const url = String(input instanceof Request ? input.url : input);
      if (!url.startsWith('ipc:')) return original.apply(this, arguments);
      const body = init && init.body;
      const record = {
        url, method: init && init.method,
        headers: Object.fromEntries(new Headers((init && init.headers) || {})),
        body: typeof body === 'string' ? body : (body ? {bytes: body.byteLength} : null),
      };
      window.__ipcFetches.push(record);
      return original.apply(this, arguments).then((response) => {
        record.status = response.status;
        record.responseHeaders = Object.fromEntries(response.headers);
        return response;
      }, (error) => {
        record.failed = String(error);
        throw error;
      });
    };
  }
  return window.__ipcFetches;
}

// Console warnings of this page from now on.
function watchWarnings() {
  if (!window.__warnings) {
    window.__warnings = [];
    const original = console.warn;
    console.warn = function (...args) {
      window.__warnings.push(args.map(String).join(' '));
      return original.apply(this, args);
    };
  }
  return window.__warnings;
}

// The headers of a real call over the custom scheme (the invoke key among
// them), taken from a call the bridge makes itself.
async function realHeaders() {
  const fetches = watchFetch();
  const before = fetches.length;
  await hl.invoke('desktop_window_focused');
  return fetches[before].headers;
}

// A request to the custom scheme made by hand; its answer as JSON.
async function schemeRequest(cmd, init) {
  const response = await fetch('ipc://localhost/' + encodeURIComponent(cmd), init);
  return {
    status: response.status,
    response: response.headers.get('Harrowlight-Response'),
    type: response.headers.get('Content-Type'),
    text: await response.text(),
  };
}

// A message over the script message channel made by hand.
function postMessageCall(cmd, payload, key, blocked) {
  return new Promise((resolve, reject) => {
    const callback = hl.transformCallback(resolve, true);
    const error = hl.transformCallback(reject, true);
    window.ipc.postMessage(JSON.stringify({
      cmd, callback, error, payload, options: {customProtocolIpcBlocked: blocked},
      __HARROWLIGHT_INVOKE_KEY__: key,
    }));
  });
}
"""


def page(code, target=None, timeout=None):
    """Runs code, after the helpers above, in a page; gives its value."""
    kwargs = {"timeout": timeout} if timeout else {}
    return run_step(PRELUDE + code, target, **kwargs)


def refusal(command):
    return f"Command {command} not allowed by ACL"


def arg_error(command, key, reason):
    return f"invalid args `{key}` for command `{command}`: {reason}"


def missing(command, key):
    return arg_error(command, key, f"command {command} missing required key {key}")


# One call of each command the console is granted, as a page makes it.
GRANTED_CALLS = [
    ("desktop_notify", "hl.invoke('desktop_notify', {title: 'T', body: 'B'})"),
    ("desktop_set_badge", "hl.invoke('desktop_set_badge', {count: 1})"),
    ("desktop_window_focused", "hl.invoke('desktop_window_focused')"),
    ("desktop_clipboard_image", "hl.invoke('desktop_clipboard_image')"),
    ("plugin:event|listen", "api.event.listen('desktop://navigate', () => {})"),
]


class BridgeTestCase(ConsoleAppCase):

    def assert_every_call_refused(self, target):
        for command, call in GRANTED_CALLS:
            with self.subTest(command=command):
                self.assertEqual(page(f"return await outcome({call})", target),
                                 {"ok": False, "error": refusal(command)})


class CallTest(BridgeTestCase):
    """Calls from the fixture console in the main window."""

    def test_set_badge_goes_over_the_custom_scheme_with_identifiers_key_and_json_type(self):
        result = page("""
            const fetches = watchFetch();
            const before = fetches.length;
            const answer = await outcome(hl.invoke('desktop_set_badge', {count: 2}));
            return {answer, requests: fetches.slice(before)};
        """)
        self.assertEqual(result["answer"], {"ok": True, "value": None})
        self.assertEqual(len(result["requests"]), 1, result["requests"])
        request = result["requests"][0]
        self.assertEqual(request["url"], "ipc://localhost/desktop_set_badge")
        self.assertEqual(request["method"], "POST")
        self.assertEqual(json.loads(request["body"]), {"count": 2})
        headers = request["headers"]
        self.assertEqual(headers.get("content-type"), "application/json")
        for name in ("harrowlight-callback", "harrowlight-error"):
            self.assertRegex(headers.get(name, ""), r"^(0|[1-9][0-9]*)$", name)
            self.assertLess(int(headers[name]), 2 ** 32, name)
        self.assertNotEqual(headers["harrowlight-callback"], headers["harrowlight-error"])
        key = headers.get("harrowlight-invoke-key", "")
        self.assertEqual(len(key), 20, key)
        self.assertLessEqual(set(key), Z85_ALPHABET, key)
        # Answered by the scheme itself, readable across origins.
        self.assertEqual(request["status"], 200)
        self.assertEqual(request["responseHeaders"].get("harrowlight-response"), "ok")
        self.assertEqual(request["responseHeaders"].get("content-type"), "application/json")
        # The key stays in the sender's closure: no page object holds it.
        self.assertFalse(page(f"""
            const seen = new Set();
            const holds = (o, depth) => {{
              if (!o || (typeof o !== 'object' && typeof o !== 'function') || seen.has(o) || depth > 3) return false;
              seen.add(o);
              return Object.getOwnPropertyNames(o).some((k) => {{
                let v;
                try {{ v = o[k]; }} catch (e) {{ return false; }}
                return v === {js(key)} || holds(v, depth + 1);
              }});
            }};
            return holds(hl, 0) || holds(api, 0) || holds(window.ipc, 0);
        """))

    def test_clipboard_image_answers_an_empty_byte_buffer(self):
        # (what the page sends, how)
        cases = [
            ("nothing", "outcome(hl.invoke('desktop_clipboard_image'))"),
            ("an object with image data",
             "outcome(hl.invoke('desktop_clipboard_image', {image: [137, 80, 78, 71], kind: 'png'}))"),
            ("raw bytes", "outcome(hl.invoke('desktop_clipboard_image', new Uint8Array([1, 2, 3])))"),
            # The message channel while the scheme works in this page: small
            # byte answers come inline as a buffer.
            ("nothing, over the message channel",
             "realHeaders().then((h) => outcome(postMessageCall("
             "'desktop_clipboard_image', {}, h['harrowlight-invoke-key'], false)))"),
        ]
        for sent, call in cases:
            with self.subTest(sent=sent):
                self.assertEqual(page(f"return await {call}"), {"ok": True, "value": {"ArrayBuffer": 0}})

    def test_refusals_name_the_command_as_sent(self):
        # (how the page calls, the command as sent)
        cases = [
            ("hl.invoke('desktop_Notify', {title: 'T', body: 'B'})", "desktop_Notify"),
            ("hl.invoke('desktop_notify ', {title: 'T', body: 'B'})", "desktop_notify "),
            ("hl.invoke('DESKTOP_SET_BADGE', {count: 1})", "DESKTOP_SET_BADGE"),
            ("api.event.emit('desktop://navigate', 'https://harrowlight.cloud/x')", "plugin:event|emit"),
            ("api.event.emitTo('main', 'desktop://navigate', 1)", "plugin:event|emit_to"),
            ("hl.invoke('plugin:nosuch|x')", "plugin:nosuch|x"),
            ("api.window.getCurrentWindow().hide()", "plugin:window|hide"),
            ("api.notification.sendNotification('T')", "plugin:notification|notify"),
            ("api.opener.openUrl('https://other.test/')", "plugin:opener|open_url"),
        ]
        for call, command in cases:
            with self.subTest(command=command):
                self.assertEqual(page(f"return await outcome({call})"),
                                 {"ok": False, "error": refusal(command)})

    def test_argument_errors(self):
        notify, badge = "desktop_notify", "desktop_set_badge"
        # (command, payload as JavaScript, expected outcome)
        cases = [
            (notify, "{}", {"ok": False, "error": missing(notify, "title")}),
            (notify, "{body: 'x'}", {"ok": False, "error": missing(notify, "title")}),
            (notify, "{title: 'T'}", {"ok": False, "error": missing(notify, "body")}),
            (notify, "{title: 'T', body: 'B', href: null}", {"ok": True, "value": None}),
            (notify, "{title: 'T', body: 'B', href: 'https://harrowlight.cloud/x'}", {"ok": True, "value": None}),
            (notify, "{title: 1, body: 'B'}",
             {"ok": False, "error": arg_error(notify, "title", "invalid type: integer `1`, expected a string")}),
            (notify, "{title: 'T', body: 'B', href: 5}",
             {"ok": False, "error": arg_error(notify, "href", "invalid type: integer `5`, expected a string")}),
            (badge, "{count: 4294967295}", {"ok": True, "value": None}),
            (badge, "{count: 0}", {"ok": True, "value": None}),
            (badge, "{count: 4294967296}",
             {"ok": False, "error": arg_error(badge, "count", "invalid value: integer `4294967296`, expected u32")}),
            (badge, "{count: -1}",
             {"ok": False, "error": arg_error(badge, "count", "invalid value: integer `-1`, expected u32")}),
            (badge, "{count: 1.5}",
             {"ok": False, "error": arg_error(badge, "count", "invalid type: floating point `1.5`, expected u32")}),
            (badge, "{count: '2'}",
             {"ok": False, "error": arg_error(badge, "count", 'invalid type: string "2", expected u32')}),
            (badge, "{}", {"ok": False, "error": missing(badge, "count")}),
            (badge, "new Uint8Array([2])",
             {"ok": False, "error": arg_error(badge, "count", f"command {badge} expected a value for key count "
                                                            "but the IPC call used a bytes payload")}),
        ]
        for command, payload, expected in cases:
            with self.subTest(command=command, payload=payload):
                self.assertEqual(page(f"return await outcome(hl.invoke({js(command)}, {payload}))"), expected)

    def test_count_written_with_a_fraction_part_is_not_an_integer(self):
        # JavaScript writes 3.0 as 3, so the body goes by hand, with the
        # headers of a real call; the answer comes in the response.
        cases = [
            ('{"count":3.0}', "error",
             json.dumps(arg_error("desktop_set_badge", "count", "invalid type: floating point `3.0`, expected u32"))),
            ('{"count":3}', "ok", "null"),
            ('{"count":3e0}', "error",
             json.dumps(arg_error("desktop_set_badge", "count", "invalid type: floating point `3.0`, expected u32"))),
        ]
        for body, kind, text in cases:
            with self.subTest(body=body):
                answer = page(f"""
                    const headers = await realHeaders();
                    return await schemeRequest('desktop_set_badge', {{method: 'POST', body: {js(body)}, headers}});
                """)
                self.assertEqual(answer, {"status": 200, "response": kind, "type": "application/json", "text": text})

    def test_scheme_answers_methods_and_missing_headers_itself(self):
        # (what is left out or changed, request init as JavaScript, status, body)
        cases = [
            ("GET", "{method: 'GET'}", 405, "only POST and OPTIONS are allowed"),
            ("PUT", "{method: 'PUT', body: '{}', headers}", 405, "only POST and OPTIONS are allowed"),
            ("callback header",
             "{method: 'POST', body: '{}', headers: without(headers, 'harrowlight-callback')}",
             500, "missing Harrowlight-Callback header"),
            ("error header",
             "{method: 'POST', body: '{}', headers: without(headers, 'harrowlight-error')}",
             500, "missing Harrowlight-Error header"),
            ("invoke key header",
             "{method: 'POST', body: '{}', headers: without(headers, 'harrowlight-invoke-key')}",
             500, "missing Harrowlight-Invoke-Key header"),
            ("callback not a number",
             "{method: 'POST', body: '{}', headers: {...headers, 'harrowlight-callback': '12a'}}",
             500, "Harrowlight-Callback header value must be a numeric string"),
            ("content type",
             "{method: 'POST', body: '{}', headers: {...headers, 'content-type': 'text/csv'}}",
             500, "content type text/csv is not implemented"),
        ]
        for what, init, status, text in cases:
            with self.subTest(what=what):
                answer = page(f"""
                    const headers = await realHeaders();
                    const without = (h, name) => Object.fromEntries(Object.entries(h).filter(([k]) => k !== name));
                    return await schemeRequest('desktop_set_badge', {init});
                """)
                self.assertEqual(answer, {"status": status, "response": None, "type": "text/plain", "text": text})

    def test_a_wrong_invoke_key_is_dropped_unanswered_and_no_key_is_printed(self):
        app = type(self).app
        real_key = page("return (await realHeaders())['harrowlight-invoke-key']")
        self.assertEqual(len(real_key), 20)
        other = "".join(secrets.choice(sorted(Z85_ALPHABET)) for _ in range(20))
        # The real key with its last character changed would give most of the
        # real key away if it were printed.
        near = real_key[:-1] + ("a" if real_key[-1] != "a" else "b")
        cases = [("another key", other), ("the real key but one character", near), ("an empty key", "")]
        for what, wrong_key in cases:
            with self.subTest(what=what):
                before = app.stderr().count("\n")
                slot = page(f"""
                    const headers = {{...(await realHeaders()), 'harrowlight-invoke-key': {js(wrong_key)}}};
                    window.__wrongKeyCalls = window.__wrongKeyCalls || [];
                    const slot = window.__wrongKeyCalls.push('pending') - 1;
                    fetch('ipc://localhost/desktop_set_badge', {{method: 'POST', body: '{{"count":7}}', headers}})
                      .then(() => {{ window.__wrongKeyCalls[slot] = 'answered'; }},
                            (e) => {{ window.__wrongKeyCalls[slot] = 'failed: ' + e; }});
                    return slot;
                """)
                lines = wait_for(lambda: [line for line in app.stderr().split("\n")[before:]
                                          if "dropped" in line.lower()],
                                 what="a line about a dropped call on standard error")
                assert_never(lambda: page(f"return window.__wrongKeyCalls[{slot}]") != "pending",
                             seconds=2.0, interval=0.2, what="an answer to the call with a wrong key")
                self.assertEqual(len(lines), 1, lines)
                stderr = app.stderr()
                self.assertNotIn(real_key, stderr)
                if wrong_key:
                    self.assertNotIn(wrong_key, stderr)

    def test_content_security_policy_blocking_the_scheme_moves_calls_to_the_message_channel(self):
        csp = "Content-Security-Policy:connect-src 'self'"
        url = f"https://harrowlight.cloud/csp?title=CSP&header={quote(csp)}"
        cursor = Cursor()
        queue_step(f"location.href = {js(url)}")
        loaded = cursor.wait_loaded(url, role="main")
        target = {"page": loaded["page"]}
        first = page("""
            const warnings = watchWarnings();
            const fetches = watchFetch();
            const answer = await outcome(hl.invoke('desktop_set_badge', {count: 2}));
            return {answer, warnings: warnings.slice(), fetches: fetches.map((f) => f.url + ' ' + (f.failed ? 'failed' : f.status))};
        """, target)
        self.assertEqual(first["answer"], {"ok": True, "value": None})
        self.assertEqual(first["fetches"], ["ipc://localhost/desktop_set_badge failed"])
        self.assertEqual(len(first["warnings"]), 1, first["warnings"])
        self.assertIn("custom protocol", first["warnings"][0])

        # Every later call goes over the message channel without trying the scheme.
        cases = [
            ("hl.invoke('desktop_set_badge', {count: 3})", {"ok": True, "value": None}),
            ("hl.invoke('desktop_notify', {title: 'T', body: 'B', href: null})", {"ok": True, "value": None}),
            ("hl.invoke('desktop_window_focused').then((v) => typeof v)", {"ok": True, "value": "boolean"}),
            # Byte answers stay byte buffers with the scheme blocked.
            ("hl.invoke('desktop_clipboard_image')", {"ok": True, "value": {"ArrayBuffer": 0}}),
            ("hl.invoke('desktop_Notify', {title: 'T', body: 'B'})",
             {"ok": False, "error": refusal("desktop_Notify")}),
            ("hl.invoke('desktop_set_badge', {count: -1})",
             {"ok": False, "error": arg_error("desktop_set_badge", "count",
                                              "invalid value: integer `-1`, expected u32")}),
            ("api.event.listen('desktop://navigate', () => {}).then((f) => typeof f)",
             {"ok": True, "value": "function"}),
        ]
        for call, expected in cases:
            with self.subTest(call=call):
                self.assertEqual(page(f"return await outcome({call})", target), expected)
        self.assertEqual(page("return [window.__ipcFetches.length, window.__warnings.length]", target), [1, 1])

    def test_a_page_on_another_port_is_refused_every_command(self):
        url = "https://harrowlight.cloud:8443/elsewhere?title=Port%208443"
        cursor = Cursor()
        queue_step(f"location.href = {js(url)}")
        loaded = cursor.wait_loaded(url, role="main")
        self.assertEqual(loaded["title"], "Port 8443")
        self.assert_every_call_refused({"page": loaded["page"]})

    def test_every_call_from_a_popup_window_is_refused(self):
        cases = [
            "https://harrowlight.cloud/popup?title=Popup%20Apex",
            "https://harrowlight.cloud/services?title=Popup%20Console",
            "https://www.harrowlight.cloud/popup?title=Popup%20WWW",
            "https://sub.harrowlight.cloud/popup?title=Popup%20Sub",
            "https://other.test/popup?title=Popup%20Other",
        ]
        self.addCleanup(run_step, "for (const p of window.popups || []) p.close()")
        for url in cases:
            with self.subTest(url=url):
                cursor = Cursor()
                run_step(f"window.popups = window.popups || []; "
                         f"window.popups.push(window.open({js(url)}, '_blank', 'width=400,height=300'))")
                loaded = cursor.wait_loaded(url, role="popup")
                target = {"page": loaded["page"]}
                self.assertTrue(page("return window.isHarrowlight === true && typeof hl.invoke === 'function'",
                                     target), "the pop-up has no bridge")
                self.assert_every_call_refused(target)


def active_window():
    out = subprocess.run(["xprop", "-root", "_NET_ACTIVE_WINDOW"], capture_output=True, text=True,
                         timeout=15).stdout
    m = re.search(r"#\s*(0x[0-9a-f]+)", out)
    return int(m.group(1), 16) if m else None


def iconified(window_id):
    out = subprocess.run(["xprop", "-id", str(window_id), "_NET_WM_STATE"], capture_output=True, text=True,
                         timeout=15).stdout
    return "_NET_WM_STATE_HIDDEN" in out


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, capture_output=True, timeout=15)


FOCUSED = "return await hl.invoke('desktop_window_focused')"


class HiddenFocusTest(WorldTestCase):

    def test_window_focused_is_false_while_started_hidden(self):
        cursor = Cursor()
        app = self.start_app("--hidden")
        loaded = cursor.wait_loaded(CONSOLE_URL, role="main")
        self.assertEqual(app.windows(), [])
        self.assertIs(page(FOCUSED, {"page": loaded["page"]}), False)


class FocusTest(BridgeTestCase):

    def focused(self):
        return page(FOCUSED)

    def test_window_focused_follows_focus_and_minimising(self):
        app = type(self).app
        main = app.wait_window(PRODUCT_NAME)

        xdotool("windowactivate", "--sync", str(main.id))
        wait_for(lambda: active_window() == main.id, what="the main window to be active")
        wait_for(lambda: self.focused() is True, what="the page to hear that its window has the focus")

        xdotool("windowminimize", "--sync", str(main.id))
        wait_for(lambda: iconified(main.id), what="the main window to be iconified")
        wait_for(lambda: self.focused() is False, what="the page to hear that its window is minimised")

        xdotool("windowactivate", "--sync", str(main.id))
        wait_for(lambda: active_window() == main.id and not iconified(main.id),
                 what="the main window to be restored and active")
        wait_for(lambda: self.focused() is True, what="the page to hear that its window has the focus again")

    def test_window_focused_is_false_while_a_popup_has_the_focus(self):
        app = type(self).app
        main = app.wait_window(PRODUCT_NAME)
        url = "https://harrowlight.cloud/popup?title=Focus%20Popup"
        run_step(f"window.focusPopup = window.open({js(url)}, '_blank', 'width=400,height=300')")
        self.addCleanup(run_step, "window.focusPopup && window.focusPopup.close()")
        popup = app.wait_window("Focus Popup")
        xdotool("windowactivate", "--sync", str(popup.id))
        wait_for(lambda: active_window() == popup.id, what="the pop-up to be active")
        wait_for(lambda: self.focused() is False, what="the page to hear that its window lost the focus")
        xdotool("windowactivate", "--sync", str(main.id))
        wait_for(lambda: self.focused() is True, what="the page to hear that its window has the focus again")


class EventTest(BridgeTestCase):
    """Page events, emitted by the probe (the program with a control line)."""

    app_kwargs = {"binary_env": "HARROWLIGHT_PROBE_BIN", "control": True}
    EVENT = "desktop://navigate"

    def setUp(self):
        super().setUp()
        # A fresh page: no listeners and nothing received from earlier tests.
        cursor = Cursor()
        queue_step("location.reload()")
        self.console_page = cursor.wait_loaded(CONSOLE_URL, role="main")["page"]

    def emit(self, payload):
        app = type(self).app
        before = app.stdout().count("done emit\n")
        app.send(f"emit {self.EVENT} {json.dumps(payload)}")
        wait_for(lambda: app.stdout().count("done emit\n") > before, what="the probe to emit")

    def listen(self, name):
        """Subscribes a recorder called name; gives the listener's id as the
        page registry holds it."""
        return int(page(f"""
            window.__received = window.__received || [];
            window.__unlisten = window.__unlisten || {{}};
            const registry = () => Object.getOwnPropertyNames((window.__internal_unstable_listeners_object_id__ || {{}})[{js(self.EVENT)}] || {{}});
            const before = new Set(registry());
            window.__unlisten[{js(name)}] = await api.event.listen({js(self.EVENT)}, (e) => {{
              window.__received.push({{name: {js(name)}, event: e.event, payload: e.payload, id: e.id}});
            }});
            const added = registry().filter((id) => !before.has(id));
            if (added.length !== 1) throw new Error('registry gained ' + JSON.stringify(added));
            return added[0];
        """))

    def unlisten(self, name):
        page(f"await window.__unlisten[{js(name)}]()")

    def received(self):
        return page("return window.__received || []")

    def wait_received(self, count):
        return wait_for(lambda: (lambda r: r if len(r) >= count else None)(self.received()),
                        what=f"{count} events received")

    def test_a_listener_receives_each_emission_with_its_own_id(self):
        first = self.listen("only")
        self.emit("https://harrowlight.cloud/notice/1")
        self.emit("https://harrowlight.cloud/notice/2")
        received = self.wait_received(2)
        self.assertEqual(received, [
            {"name": "only", "event": self.EVENT, "payload": "https://harrowlight.cloud/notice/1", "id": first},
            {"name": "only", "event": self.EVENT, "payload": "https://harrowlight.cloud/notice/2", "id": first},
        ])
        assert_never(lambda: len(self.received()) > 2, seconds=1.0, interval=0.2, what="a third delivery")

    def test_two_listeners_run_in_id_order_and_unlistened_ones_hear_nothing(self):
        a = self.listen("a")
        b = self.listen("b")
        self.assertLess(a, b)
        self.emit({"to": "both"})
        self.assertEqual(self.wait_received(2), [
            {"name": "a", "event": self.EVENT, "payload": {"to": "both"}, "id": a},
            {"name": "b", "event": self.EVENT, "payload": {"to": "both"}, "id": b},
        ])

        # After unsubscribing a, the same emission reaches b alone; b runs
        # after a in one dispatch, so once b has it, a would have had it.
        self.unlisten("a")
        self.assertEqual(page(f"return Object.getOwnPropertyNames(window.__internal_unstable_listeners_object_id__"
                              f"[{js(self.EVENT)}])"), [str(b)])
        self.emit({"to": "b"})
        received = self.wait_received(3)
        self.assertEqual(received[2:], [{"name": "b", "event": self.EVENT, "payload": {"to": "b"}, "id": b}])

        self.unlisten("b")
        self.emit({"to": "nobody"})
        assert_never(lambda: len(self.received()) > 3, seconds=2.0, interval=0.2,
                     what="a delivery after every listener unsubscribed")

    def test_event_names_outside_the_rule_are_refused(self):
        rule = "only alphanumeric, '-', '/', ':', '_' permitted for event names: "
        for name in ("desktop navigate", "desktop.navigate", "desktop://navigate "):
            with self.subTest(name=name):
                answer = page(f"return await outcome(api.event.listen({js(name)}, () => {{}}))")
                self.assertFalse(answer["ok"], answer)
                # The command part names the event service's command.
                self.assertRegex(answer["error"], r"^invalid args `event` for command `(listen|plugin:event\|listen)`: "
                                 + re.escape(rule + name) + "$")
        # Names within the rule are taken.
        for name in ("desktop://navigate", "a-b_c:d/e"):
            with self.subTest(name=name):
                self.assertEqual(page(f"return await outcome(api.event.listen({js(name)}, () => {{}})"
                                      f".then((f) => typeof f))"), {"ok": True, "value": "function"})


if __name__ == "__main__":
    unittest.main()
