// The web view layer's `ipc` object. Its text goes to the shell through the
// bridge's private world, the only one that reaches the message channel.
;(function () {
  const callEvent = __HL_CALL_EVENT__
  Object.defineProperty(window, 'ipc', {
    value: Object.freeze({
      postMessage(message) {
        document.dispatchEvent(new CustomEvent(callEvent, { detail: { raw: String(message) } }))
      }
    })
  })
})()
