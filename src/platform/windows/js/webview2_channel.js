// The bridge's message channel on WebView2 (transport B): the view's own
// chrome.webview.postMessage, taken while the document is being created and
// no page script has run yet. This runs inside the key holder's function,
// in the page's world: what `post` calls is held here, never looked up
// again. The engine names the sending document itself (the message's
// Source), and raises the view's event for the top document only.
const hostWebView = window.chrome && window.chrome.webview
const hostPost = hostWebView ? hostWebView.postMessage : undefined
const callHost = Reflect.apply
function post(text) {
  if (hostPost !== undefined) callHost(hostPost, hostWebView, [text])
}
