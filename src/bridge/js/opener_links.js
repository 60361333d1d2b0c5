// Hands links meant for a new window (target "_blank", or clicked with Ctrl
// or Shift) to the opener service instead of the web view.
const openableSchemes = ['http:', 'https:', 'mailto:', 'tel:']

function linkOnPath(event) {
  return event
    .composedPath()
    .find((node) => node instanceof Element && node.tagName.toUpperCase() === 'A')
}

function onClick(event) {
  if (event.defaultPrevented || event.button !== 0 || event.metaKey || event.altKey) return
  const link = linkOnPath(event)
  if (!link || typeof link.href !== 'string' || !link.href) return
  const base = document.querySelector('base')
  const target = link.target || (base ? base.target : '')
  if (!(target === '_blank' || event.ctrlKey || event.shiftKey)) return
  let url
  try {
    url = new URL(link.href)
  } catch {
    return
  }
  if (!openableSchemes.includes(url.protocol)) return
  event.preventDefault()
  window.__HARROWLIGHT_INTERNALS__.invoke('plugin:opener|open_url', { url: link.href })
}

window.addEventListener('click', onClick)
