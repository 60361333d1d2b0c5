// Runs a page script made for the top-level document only (the text in the
// file named by the first argument; it sets the global `__ran` when it runs)
// in a stand-in for the top document and in stand-ins for frames, some
// prepared by a hostile page, and checks it runs in the top document alone.
// A weaker check, on `parent` or `frameElement`, is fooled by the same
// frames: the second argument, written the same way with that check, must
// run in the hostile frame, which shows the frames do attack.
// Usage: node top_frame_test.js <guarded.js> <weaker.js>. Runs on Node 18.
'use strict'
const assert = require('node:assert/strict')
const fs = require('node:fs')
const vm = require('node:vm')

const guarded = fs.readFileSync(process.argv[2], 'utf8')
const weaker = fs.readFileSync(process.argv[3], 'utf8')

// A realm whose `window` is its own global and whose `top` is `topOf(global)`,
// both as the browser defines them: own, non-configurable, with getters of
// the browser's own. `parent`, `self` and `frameElement` are replaceable.
function realm(topOf, frameElement) {
  const context = vm.createContext({})
  const global = vm.runInContext('globalThis', context)
  const define = vm.runInContext(
    `(function (name, get) {
       Object.defineProperty(globalThis, name, { get, enumerable: true, configurable: false })
     })`,
    context
  )
  define('window', () => global)
  define('top', () => topOf(global))
  vm.runInContext('var self = window; var parent = top; var frameElement', context)
  global.frameElement = frameElement
  return { context, global }
}

function ran(world, script) {
  vm.runInContext(script, world.context)
  return vm.runInContext('typeof __ran !== "undefined" && __ran === true', world.context)
}

const top = realm((self) => self, null)
const sameOriginFrame = () => realm(() => top.global, {})
// A sandboxed or cross-origin frame: `top` is a proxy for a window of
// another origin, and `frameElement` is null.
const opaqueFrame = () => realm(() => Object.freeze({}), null)
// A same-origin parent prepares its frame's global before the frame's
// document-creation scripts run: everything it can replace says "top".
function hostileFrame() {
  const world = realm(() => top.global, {})
  const g = world.global
  g.parent = g
  g.self = g
  g.frameElement = null
  assert.throws(() => Object.defineProperty(g, 'top', { value: g }), { name: 'TypeError' })
  assert.throws(() => Object.defineProperty(g, 'window', { value: {} }), { name: 'TypeError' })
  vm.runInContext('Object.defineProperty(Object.prototype, "top", { get() { return window } })', world.context)
  vm.runInContext('globalThis.globalThis = window', world.context)
  return world
}

// A global `let top` or `let window` in the page is an early error, so no
// page script can shadow them for a later script either.
// (The error belongs to the page's realm: matched by name.)
assert.throws(() => vm.runInContext('let top = window', top.context), { name: 'SyntaxError' })

assert.equal(ran(top, guarded), true, 'runs in the top document')
assert.equal(vm.runInContext('typeof __declared', top.context), 'function', 'declarations stay global')
for (const [name, make] of [
  ['same-origin frame', sameOriginFrame],
  ['opaque frame', opaqueFrame],
  ['hostile frame', hostileFrame]
]) {
  assert.equal(ran(make(), guarded), false, `does not run in a ${name}`)
}
assert.equal(ran(hostileFrame(), weaker), true, 'the hostile frame fools a check on parent and frameElement')
