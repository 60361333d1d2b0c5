// Sends a call to the shell: first as a POST to the custom scheme, and over
// the script message channel once the scheme has failed in this page. The
// invoke key stays inside this closure so that page objects never expose it.
;(function () {
  const invokeKey = __HL_INVOKE_KEY__
  const osName = __HL_OS_NAME__
  const toIpcKey = '__HARROWLIGHT_TO_IPC_KEY__'
  const internals = window.__HARROWLIGHT_INTERNALS__

  // Set for the page's lifetime after the custom scheme failed at the
  // network level (blocked by the web view or a content security policy).
  let customProtocolIpcFailed = false

  function replacer(_key, value) {
    if (value instanceof Map) return Object.fromEntries(value.entries())
    if (value instanceof Uint8Array) return Array.from(value)
    if (value instanceof ArrayBuffer) return Array.from(new Uint8Array(value))
    if (value !== null && typeof value === 'object' && typeof value[toIpcKey] === 'function') {
      return value[toIpcKey]()
    }
    return value
  }

  // Byte buffers and plain Arrays go as raw bytes; everything else as JSON.
  function encode(data) {
    if (data instanceof ArrayBuffer || ArrayBuffer.isView(data) || Array.isArray(data)) {
      return {
        contentType: 'application/octet-stream',
        data: Array.isArray(data) ? new Uint8Array(data) : data
      }
    }
    return { contentType: 'application/json', data: JSON.stringify(data, replacer) }
  }

  function customProtocolUrl(cmd) {
    const command = encodeURIComponent(cmd)
    // WebView2 reaches custom schemes only through an http host; WebKit
    // serves the scheme itself.
    return osName === 'windows' ? `http://ipc.localhost/${command}` : `ipc://localhost/${command}`
  }

  function sendOverMessageChannel(message) {
    const { cmd, callback, error, payload, options } = message
    const { data } = encode({
      cmd,
      callback,
      error,
      options: { ...options, customProtocolIpcBlocked: customProtocolIpcFailed },
      payload,
      __HARROWLIGHT_INVOKE_KEY__: invokeKey
    })
    window.ipc.postMessage(data)
  }

  function readBody(response) {
    const type = (response.headers.get('Content-Type') || '').split(',')[0]
    if (type === 'application/json') return response.json()
    if (type === 'text/plain') return response.text()
    return response.arrayBuffer()
  }

  function sendOverCustomProtocol(message) {
    const { cmd, callback, error, payload, options } = message
    const { contentType, data } = encode(payload)
    const headers = new Headers((options && options.headers) || {})
    headers.set('Content-Type', contentType)
    headers.set('Harrowlight-Callback', String(callback))
    headers.set('Harrowlight-Error', String(error))
    headers.set('Harrowlight-Invoke-Key', invokeKey)
    fetch(customProtocolUrl(cmd), { method: 'POST', body: data, headers }).then(
      (response) => {
        const id = response.headers.get('Harrowlight-Response') === 'ok' ? callback : error
        return readBody(response).then((value) => internals.runCallback(id, value))
      },
      (e) => {
        if (!customProtocolIpcFailed) {
          console.warn(
            'Harrowlight: the ipc custom protocol failed, falling back to the message interface for this page',
            e
          )
          customProtocolIpcFailed = true
        }
        sendOverMessageChannel(message)
      }
    )
  }

  Object.defineProperty(internals, 'postMessage', {
    value: (message) => {
      if (customProtocolIpcFailed) sendOverMessageChannel(message)
      else sendOverCustomProtocol(message)
    }
  })
})()
