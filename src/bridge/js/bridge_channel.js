// The bridge's private world, top frame only. It holds the invoke key and
// both transports; the page's world hands it encoded calls as DOM events and
// gets the custom scheme's answers back the same way. Objects of this world
// (fetch, Headers, JSON, the message handler) are not the page's: wrapping
// the page's globals does not reach them.
;(function () {
  const invokeKey = __HL_INVOKE_KEY__
  const osName = __HL_OS_NAME__
  const callEvent = __HL_CALL_EVENT__
  const answerEvent = __HL_ANSWER_EVENT__
  const keyField = __HL_KEY_FIELD__
  const callbackHeader = __HL_CALLBACK_HEADER__
  const errorHeader = __HL_ERROR_HEADER__
  const keyHeader = __HL_KEY_HEADER__
  const responseHeader = __HL_RESPONSE_HEADER__
  const scheme = __HL_SCHEME__
  const handler = window.webkit.messageHandlers[__HL_MESSAGE_HANDLER__]
  const pageIdGlobal = __HL_PAGE_ID_GLOBAL__

  // Each message goes with the page it comes from, as the web view layer
  // names it (null where it does not).
  function post(text) {
    const page = globalThis[pageIdGlobal]
    handler.postMessage({ page: page === undefined ? null : page, message: text })
  }

  // Set for the page's lifetime after the custom scheme failed at the
  // network level (blocked by the web view or a content security policy).
  let customProtocolIpcFailed = false

  function answer(id, value) {
    document.dispatchEvent(new CustomEvent(answerEvent, { detail: { id, value } }))
  }

  function isArrayBuffer(value) {
    return Object.prototype.toString.call(value) === '[object ArrayBuffer]'
  }

  function bytesOf(data) {
    if (isArrayBuffer(data)) return new Uint8Array(data)
    return new Uint8Array(data.buffer, data.byteOffset, data.byteLength)
  }

  function sendOverMessageChannel(call) {
    let payload
    if (call.payloadJson !== undefined) payload = JSON.parse(call.payloadJson)
    else if (call.contentType === 'application/json') payload = call.data === undefined ? undefined : JSON.parse(call.data)
    else payload = Array.from(bytesOf(call.data))
    const options = JSON.parse(call.options)
    options.customProtocolIpcBlocked = customProtocolIpcFailed
    post(JSON.stringify({
      cmd: call.cmd,
      callback: call.callback,
      error: call.error,
      options,
      payload,
      [keyField]: invokeKey
    }))
  }

  function customProtocolUrl(cmd) {
    const command = encodeURIComponent(cmd)
    // WebView2 reaches custom schemes only through an http host; WebKit
    // serves the scheme itself.
    return osName === 'windows' ? `http://${scheme}.localhost/${command}` : `${scheme}://localhost/${command}`
  }

  function readBody(response) {
    const type = (response.headers.get('Content-Type') || '').split(',')[0]
    if (type === 'application/json') return response.json()
    if (type === 'text/plain') return response.text()
    return response.arrayBuffer()
  }

  function sendOverCustomProtocol(call) {
    const headers = new Headers(call.headers)
    headers.set('Content-Type', call.contentType)
    headers.set(callbackHeader, String(call.callback))
    headers.set(errorHeader, String(call.error))
    headers.set(keyHeader, invokeKey)
    fetch(customProtocolUrl(call.cmd), { method: 'POST', body: call.data, headers }).then(
      (response) => {
        const id = response.headers.get(responseHeader) === 'ok' ? call.callback : call.error
        return readBody(response).then((value) => answer(id, value))
      },
      (e) => {
        if (!customProtocolIpcFailed) {
          console.warn(
            'Harrowlight: the ipc custom protocol failed, falling back to the message interface for this page',
            e
          )
          customProtocolIpcFailed = true
        }
        sendOverMessageChannel(call)
      }
    )
  }

  function isId(value) {
    return typeof value === 'number' && Number.isInteger(value) && value >= 0 && value <= 0xffffffff
  }

  // Everything below reads a page's object: check its shape, never trust it.
  function isCall(call) {
    if (!call || typeof call !== 'object') return false
    if (typeof call.cmd !== 'string' || !isId(call.callback) || !isId(call.error)) return false
    if (!Array.isArray(call.headers) || typeof call.options !== 'string') return false
    if (call.payloadJson !== undefined && typeof call.payloadJson !== 'string') return false
    if (call.contentType === 'application/json') return call.data === undefined || typeof call.data === 'string'
    if (call.contentType === 'application/octet-stream') return isArrayBuffer(call.data) || ArrayBuffer.isView(call.data)
    return false
  }

  document.addEventListener(callEvent, (event) => {
    const call = event.detail
    try {
      if (call && typeof call === 'object' && typeof call.raw === 'string') {
        post(call.raw)
      } else if (isCall(call)) {
        if (customProtocolIpcFailed) sendOverMessageChannel(call)
        else sendOverCustomProtocol(call)
      }
    } catch (e) {
      console.error('Harrowlight: a call could not be sent', e)
    }
  })
})()
