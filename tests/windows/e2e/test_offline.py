"""The main window's failed loads, with the stand-in engine raising them: an
unreachable console shows the program's page at the failed address (served
once through WebResourceRequested) and is tried again by itself; a
certificate that did not pass shows the untrusted page and is never tried
again; a load that was only cancelled shows nothing."""

import unittest

from winworld import START_URL, WineTestCase, assert_never, wait_for
from test_window import standin_calls

# COREWEBVIEW2_WEB_ERROR_STATUS
CERTIFICATE_IS_INVALID = 5
CANNOT_CONNECT = 12
HOST_NAME_NOT_RESOLVED = 13
OPERATION_CANCELED = 14
DOCUMENT = "1"  # COREWEBVIEW2_WEB_RESOURCE_CONTEXT_DOCUMENT
# Longer than the first pause between retries (2 s).
RETRY_WATCH = 5


class FailedLoadTest(WineTestCase):

    def setUp(self):
        super().setUp()
        self.start_running()
        self.parent = f"0x{self.main_window()['hwnd']:X}"
        wait_for(lambda: self.navigations() == [START_URL], what="the first navigation to the start address")

    def raise_event(self, *fields):
        self.driver.run("standin", "raise", self.parent, *map(str, fields))

    def navigations(self):
        return [call[0] for call in standin_calls(self.standin_log(), "Navigate")]

    def document_request(self, uri):
        """Raises the document request of `uri`; gives the answer logged:
        ["none"] or [status, reason, headers, body]."""
        before = len(standin_calls(self.standin_log(), "answer"))
        self.raise_event("WebResourceRequested", uri, "GET", "", "")
        answers = [a for a in standin_calls(self.standin_log(), "answer")[before:] if a[0] == "WebResourceRequested"]
        self.assertEqual(len(answers), 1, "one answer to the request")
        return answers[0][1:]

    def fail_and_serve(self, status):
        """The start address fails with `status`; the program loads it again
        and its document request gets the program's page. Gives the number of
        navigations up to the page's, and the page."""
        before = len(self.navigations())
        self.raise_event("NavigationCompleted", 0, status)
        wait_for(lambda: len(self.navigations()) > before, what="the navigation to the failed address")
        self.assertEqual(self.navigations()[before:], [START_URL], "the page's navigation")
        self.assertIn([START_URL, DOCUMENT], standin_calls(self.standin_log(), "AddWebResourceRequestedFilter"),
                      "a document filter for the failed address")
        answer = self.document_request(START_URL)
        self.assertEqual(answer[:2], ["200", "OK"], f"the page's response: {answer}")
        self.assertIn("Content-Type: text/html; charset=utf-8", answer[2].split("\n"))
        # Served once: the next request of that address goes to the network.
        self.assertEqual(self.document_request(START_URL), ["none"], "a second request got the page too")
        self.assertIn([START_URL, DOCUMENT], standin_calls(self.standin_log(), "RemoveWebResourceRequestedFilter"))
        # The page's own load completes: that is not the console.
        self.raise_event("NavigationCompleted", 1, 0)
        return before + 1, answer[3]

    def test_an_unreachable_console_shows_the_offline_page_and_is_retried(self):
        for status in (CANNOT_CONNECT, HOST_NAME_NOT_RESOLVED):
            with self.subTest(status=status):
                served, page = self.fail_and_serve(status)
                self.assertIn('<body class="unreachable">', page)
                self.assertIn(f'href="{START_URL}"', page, "the page links to the failed address")
                # The retry: the failed address once more, by itself, and
                # this time not answered by the program.
                wait_for(lambda: len(self.navigations()) > served, what="a retry of the failed address")
                self.assertEqual(self.navigations()[served:], [START_URL])
                self.assertEqual(self.document_request(START_URL), ["none"], "the retry was served the page")
                # The console is back: no more retries.
                self.raise_event("NavigationCompleted", 1, 0)
                assert_never(lambda: len(self.navigations()) > served + 1, seconds=RETRY_WATCH,
                             what="a retry after the console loaded")

    def test_a_certificate_failure_shows_the_untrusted_page_and_is_never_retried(self):
        _, page = self.fail_and_serve(CERTIFICATE_IS_INVALID)
        self.assertIn('<body class="untrusted">', page)
        assert_never(lambda: len(self.navigations()) > 2, seconds=RETRY_WATCH,
                     what="a retry after a certificate failure")

    def test_a_cancelled_load_shows_nothing(self):
        self.raise_event("NavigationCompleted", 0, OPERATION_CANCELED)
        assert_never(lambda: len(self.navigations()) > 1, seconds=RETRY_WATCH,
                     what="a navigation after a cancelled load")
        self.assertEqual(self.document_request(START_URL), ["none"])


if __name__ == "__main__":
    unittest.main()
