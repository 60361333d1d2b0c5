// The web view layer's message channel. WebKitGTK exposes each script message
// handler under window.webkit.messageHandlers; the shell registers one named
// "ipc" for every web view.
Object.defineProperty(window, 'ipc', {
  value: Object.freeze({
    postMessage(message) {
      window.webkit.messageHandlers.ipc.postMessage(message)
    }
  })
})
