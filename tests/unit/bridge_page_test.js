// Runs the injected page scripts in a bare JavaScript context with stand-ins
// for the web view (fetch, the script message handler) and checks what the
// page sends and how it takes answers. Usage: node bridge_page_test.js <dir>,
// where <dir> holds the scripts, order.txt, and the shell's event scripts.
'use strict'
const assert = require('node:assert/strict')
const fs = require('node:fs')
const path = require('node:path')
const vm = require('node:vm')

const dir = process.argv[2]
const read = (file) => fs.readFileSync(path.join(dir, file), 'utf8')
const order = read('order.txt').trim().split('\n')
const KEY = 'HelloWorldHelloWorld'

// The page's world and the bridge's private world share the document (an
// event target) and nothing else: fetch and the message handler exist only
// in the bridge's world.
function makePage() {
  const page = { posted: [], pages: [], fetches: [], warnings: [], errors: [], fetchImpl: null }
  const document = new EventTarget()
  document.querySelector = () => null
  const console_ = {
    warn: (...a) => page.warnings.push(a),
    error: (...a) => page.errors.push(a),
    log: console.log
  }
  const pageContext = {
    console: console_,
    Headers,
    CustomEvent,
    crypto,
    setInterval,
    clearInterval,
    setTimeout,
    document,
    addEventListener: () => {}
  }
  pageContext.window = pageContext
  const bridgeContext = {
    console: console_,
    Headers,
    CustomEvent,
    document,
    fetch: (url, init) => {
      page.fetches.push({ url, init })
      return page.fetchImpl(url, init)
    },
    webkit: { messageHandlers: { ipc: { postMessage: (m) => { page.pages.push(m.page); page.posted.push(m.message) } } } },
    __HARROWLIGHT_PAGE_ID__: 7
  }
  bridgeContext.window = bridgeContext
  vm.createContext(pageContext)
  vm.createContext(bridgeContext)
  vm.runInContext('globalThis.Element = class Element {}', pageContext)
  for (const line of order) {
    const [file, world] = line.split(' ')
    vm.runInContext(read(file), world === 'bridge' ? bridgeContext : pageContext, { filename: file })
  }
  page.run = (code) => vm.runInContext(code, pageContext)
  page.context = pageContext
  return page
}

// A scheme response; the handler's own failures carry no response header.
const answer = (body, type, response = 'ok', status = 200) => async () =>
  new Response(body, {
    status,
    headers: response ? { 'Harrowlight-Response': response, 'Content-Type': type } : { 'Content-Type': type }
  })

const tests = {
  async 'transport A carries the call and resolves with the JSON answer'() {
    const page = makePage()
    page.fetchImpl = answer('null', 'application/json')
    const result = await page.run('window.__HARROWLIGHT_INTERNALS__.invoke("desktop_set_badge", {count: 2})')
    assert.equal(result, null)
    const { url, init } = page.fetches[0]
    assert.equal(url, 'ipc://localhost/desktop_set_badge')
    assert.equal(init.method, 'POST')
    assert.equal(init.body, '{"count":2}')
    assert.equal(init.headers.get('Content-Type'), 'application/json')
    assert.equal(init.headers.get('Harrowlight-Invoke-Key'), KEY)
    assert.match(init.headers.get('Harrowlight-Callback'), /^\d+$/)
    assert.match(init.headers.get('Harrowlight-Error'), /^\d+$/)
    assert.notEqual(init.headers.get('Harrowlight-Callback'), init.headers.get('Harrowlight-Error'))
    // Both callbacks are gone once the call settled.
    assert.equal(page.run('window.__HARROWLIGHT_INTERNALS__.callbacks.size'), 0)
  },

  async 'answers are decoded by content type and the response header'() {
    const page = makePage()
    const invoke = (cmd) => page.run(`window.__HARROWLIGHT_INTERNALS__.invoke(${JSON.stringify(cmd)})`)
    page.fetchImpl = answer('"Command x not allowed by ACL"', 'application/json', 'error')
    await assert.rejects(invoke('x'), (e) => e === 'Command x not allowed by ACL')
    page.fetchImpl = answer('missing Origin header', 'text/plain', null, 500)
    await assert.rejects(invoke('x'), (e) => e === 'missing Origin header')
    page.fetchImpl = answer(new Uint8Array(0), 'application/octet-stream')
    const bytes = await invoke('desktop_clipboard_image')
    assert.ok(bytes instanceof ArrayBuffer || Object.prototype.toString.call(bytes) === '[object ArrayBuffer]')
    assert.equal(bytes.byteLength, 0)
    assert.equal(Object.prototype.toString.call(bytes), '[object ArrayBuffer]')
    await invoke('plugin:event|listen').catch(() => {})
    assert.equal(page.fetches.at(-1).url, 'ipc://localhost/plugin%3Aevent%7Clisten')
  },

  async 'the payload encoder'() {
    const page = makePage()
    page.fetchImpl = answer('null', 'application/json')
    const cases = [
      ['new Uint8Array([1, 2]).buffer', 'application/octet-stream', (b) => new Uint8Array(b).join() === '1,2'],
      ['new Uint16Array([1])', 'application/octet-stream', (b) => b.byteLength === 2],
      ['[7, 8]', 'application/octet-stream', (b) => b.join() === '7,8'],
      ['new Map([["a", 1]])', 'application/json', (b) => b === '{"a":1}'],
      ['({ bytes: new Uint8Array([3]), buf: new Uint8Array([4]).buffer })', 'application/json', (b) => b === '{"bytes":[3],"buf":[4]}'],
      ['({ c: { __HARROWLIGHT_TO_IPC_KEY__() { return "__CHANNEL__:1" } } })', 'application/json', (b) => b === '{"c":"__CHANNEL__:1"}'],
      ['undefined', 'application/json', (b) => b === '{}']
    ]
    for (const [payload, type, check] of cases) {
      await page.run(`window.__HARROWLIGHT_INTERNALS__.invoke("c", ${payload})`)
      const { init } = page.fetches.at(-1)
      assert.equal(init.headers.get('Content-Type'), type, payload)
      assert.ok(check(init.body), `${payload} sent ${init.body}`)
    }
  },

  async 'a failed scheme warns once and moves every call to the message channel'() {
    const page = makePage()
    page.fetchImpl = async () => {
      throw new TypeError('blocked by content security policy')
    }
    const first = page.run('window.__HARROWLIGHT_INTERNALS__.invoke("desktop_window_focused", {a: new Uint8Array([9])})')
    await new Promise((resolve) => setTimeout(resolve, 10))
    assert.equal(page.warnings.length, 1)
    assert.equal(page.posted.length, 1)
    const message = JSON.parse(page.posted[0])
    assert.equal(message.cmd, 'desktop_window_focused')
    assert.equal(message.__HARROWLIGHT_INVOKE_KEY__, KEY)
    assert.equal(message.options.customProtocolIpcBlocked, true)
    assert.deepEqual(message.payload, { a: [9] })
    page.run(`window.__HARROWLIGHT_INTERNALS__.runCallback(${message.callback}, true)`)
    assert.equal(await first, true)

    const second = page.run('window.__HARROWLIGHT_INTERNALS__.invoke("desktop_set_badge", {count: 1})')
    assert.equal(page.fetches.length, 1, 'no second fetch')
    const next = JSON.parse(page.posted[1])
    page.run(`window.__HARROWLIGHT_INTERNALS__.runCallback(${next.error}, "nope")`)
    await assert.rejects(second, (e) => e === 'nope')
    assert.equal(page.warnings.length, 1)
  },

  async 'the page world reaches neither the key nor the channel'() {
    const page = makePage()
    page.fetchImpl = answer('null', 'application/json')
    assert.equal(page.run('typeof fetch + typeof webkit'), 'undefinedundefined')
    // A page listening to its own hand-overs sees the call, never the key.
    page.run(`globalThis.handed = []; document.addEventListener('harrowlight-bridge-call', (e) => handed.push(JSON.stringify(e.detail)))`)
    await page.run('window.__HARROWLIGHT_INTERNALS__.invoke("desktop_set_badge", {count: 2})')
    assert.equal(page.run('handed.length'), 1)
    assert.ok(!page.run('handed[0]').includes(KEY))
    // window.ipc forwards text as it is: without the key the shell drops it.
    page.run('window.ipc.postMessage("{}")')
    assert.deepEqual(page.posted, ['{}'])
    // Every message names the page it comes from.
    assert.deepEqual(page.pages, [7])
    // Malformed hand-overs are ignored.
    for (const detail of ['null', '1', '{ cmd: 1 }', '{ cmd: "x", callback: -1, error: 2, headers: [], options: "{}", contentType: "application/json", data: "{}" }'])
      page.run(`document.dispatchEvent(new CustomEvent('harrowlight-bridge-call', { detail: ${detail} }))`)
    assert.equal(page.fetches.length, 1)
    assert.equal(page.posted.length, 1)
  },

  async 'events reach listeners in identifier order until unsubscribed'() {
    const page = makePage()
    let nextId = 1
    page.fetchImpl = async (url, init) => {
      const { event, handler, eventId } = JSON.parse(init.body)
      if (url.endsWith('listen') && !url.endsWith('unlisten')) {
        const id = nextId++
        page.run(read(`listen_${id}.js`).replace('4242424242', String(handler)))
        return new Response(String(id), { headers: { 'Harrowlight-Response': 'ok', 'Content-Type': 'application/json' } })
      }
      page.run(read(`unlisten_${eventId}.js`))
      assert.equal(event, 'desktop://navigate')
      return new Response('null', { headers: { 'Harrowlight-Response': 'ok', 'Content-Type': 'application/json' } })
    }
    page.run('globalThis.seen = []')
    const unlisten1 = await page.run(
      'window.__HARROWLIGHT__.event.listen("desktop://navigate", (e) => seen.push(["a", e.id, e.payload, e.event]))'
    )
    await page.run('window.__HARROWLIGHT__.event.listen("desktop://navigate", (e) => seen.push(["b", e.id]))')
    page.run(read('emit_1_2.js'))
    assert.deepEqual(page.run('JSON.stringify(seen)'), JSON.stringify([['a', 1, 'https://harrowlight.cloud/x', 'desktop://navigate'], ['b', 2]]))
    await unlisten1()
    page.run('seen.length = 0')
    page.run(read('emit_1_2.js'))
    assert.equal(page.run('JSON.stringify(seen)'), JSON.stringify([['b', 2]]))
  },

  async 'page objects'() {
    const page = makePage()
    assert.equal(page.run('window.isHarrowlight'), true)
    page.run('window.isHarrowlight = false')
    assert.equal(page.run('window.isHarrowlight'), true)
    assert.equal(page.run('window.__HARROWLIGHT__.core.isHarrowlight()'), true)
    assert.equal(page.run('window.__HARROWLIGHT_INTERNALS__.metadata.currentWindow.label'), 'main')
    assert.equal(page.run('window.__HARROWLIGHT_INTERNALS__.convertFileSrc("a b/c")'), 'asset://localhost/a%20b%2Fc')
    assert.deepEqual(page.run('JSON.stringify(window.__HARROWLIGHT_INTERNALS__.plugins)'), '{}')
    // The key lives in a closure only.
    const visible = page.run(`JSON.stringify(Object.getOwnPropertyNames(window.__HARROWLIGHT_INTERNALS__)
      .map((k) => String(window.__HARROWLIGHT_INTERNALS__[k])))`)
    assert.ok(!visible.includes(KEY))
    await new Promise((resolve) => setTimeout(resolve, 0))
    // A page notification shows nothing on Linux: the page is not told that
    // it may show one, and cannot talk itself into it.
    assert.equal(page.run('Notification.permission'), 'denied')
    page.run('Notification.permission = "granted"')
    assert.equal(page.run('Notification.permission'), 'denied')
  }
}

;(async () => {
  let failed = 0
  let finished = 0
  // A test whose promise never settles leaves node's loop empty, and node
  // would end quietly with status 0.
  process.on('exit', () => {
    if (finished < Object.keys(tests).length) {
      console.log(`not ok - only ${finished} of ${Object.keys(tests).length} tests finished`)
      process.exitCode = 1
    }
  })
  for (const [name, test] of Object.entries(tests)) {
    try {
      await test()
      finished++
      console.log(`ok - ${name}`)
    } catch (e) {
      failed++
      finished++
      console.log(`not ok - ${name}\n${e.stack}`)
    }
  }
  process.exit(failed ? 1 : 0)
})()
