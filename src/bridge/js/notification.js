// Replaces the page's Notification with one that goes through the shell's
// notification service. The console itself uses desktop_notify.
const internals = window.__HARROWLIGHT_INTERNALS__
let permissionValue = 'default'

function isPermissionGranted() {
  // Desktop notifications ask the user for no permission on this system.
  return Promise.resolve(true)
}

function requestPermission() {
  return internals.invoke('plugin:notification|request_permission').then((permission) => {
    permissionValue = permission
    return permission
  })
}

function sendNotification(options) {
  return internals.invoke('plugin:notification|notify', {
    options: typeof options === 'string' ? { title: options } : options
  })
}

function Notification(title, options) {
  sendNotification(Object.assign({}, options, { title }))
}
Notification.requestPermission = requestPermission
Object.defineProperty(Notification, 'permission', {
  enumerable: true,
  get: () => permissionValue
})

Object.defineProperty(window, 'Notification', { value: Notification, writable: true, configurable: true })

isPermissionGranted().then((granted) => {
  permissionValue = granted ? 'granted' : 'default'
})
