// Alt+Left and Alt+Right go back and forward in the window's history, unless
// the page takes the key itself. WebKitGTK scrolls for arrow keys that the
// page lets pass, so it never hands them back to the window: they are decided
// here instead, once the page's own handlers have all run. This runs in a
// script world of its own, out of the page's reach.
addEventListener('keydown', (event) => {
  if (!event.altKey || event.ctrlKey || event.shiftKey || event.metaKey) return
  if (event.key !== 'ArrowLeft' && event.key !== 'ArrowRight') return
  const back = event.key === 'ArrowLeft'
  setTimeout(() => {
    if (event.defaultPrevented) return
    if (back) history.back()
    else history.forward()
  }, 0)
})
