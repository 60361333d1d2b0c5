#pragma once
// Windows.UI.Notifications, the part of it that shows a toast: the statics
// of ToastNotificationManager (a notifier for an application's identity),
// the activation factory of ToastNotification (a toast from an XML
// document), and the notifier that shows it.
#include <inspectable.h>
#include <windows.h>
#include <winstring.h>

#include "platform/windows/winrt/data_xml_dom.h"

namespace hl::platform::windows_backend::winrt {

inline constexpr const wchar_t* kToastNotificationManagerClass = L"Windows.UI.Notifications.ToastNotificationManager";
inline constexpr const wchar_t* kToastNotificationClass = L"Windows.UI.Notifications.ToastNotification";

// Windows.UI.Notifications.IToastNotification, {997E2675-059E-4E60-8B06-1760917C8B80}.
// Only handed to IToastNotifier::Show; none of its own methods is called,
// so none is declared.
inline constexpr GUID IID_IToastNotification = {0x997e2675, 0x059e, 0x4e60, {0x8b, 0x06, 0x17, 0x60, 0x91, 0x7c, 0x8b, 0x80}};
struct IToastNotification : IInspectable {};

// Windows.UI.Notifications.IToastNotifier, {75927B93-03F3-41EC-91D3-6E5BAC1B38E7}.
inline constexpr GUID IID_IToastNotifier = {0x75927b93, 0x03f3, 0x41ec, {0x91, 0xd3, 0x6e, 0x5b, 0xac, 0x1b, 0x38, 0xe7}};
struct IToastNotifier : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE Show(IToastNotification* notification) = 0;
  virtual HRESULT STDMETHODCALLTYPE Hide(IToastNotification* notification) = 0;
  // (NotificationSetting* value)
  virtual HRESULT STDMETHODCALLTYPE get_Setting(INT32* value) = 0;
  // (IScheduledToastNotification* scheduledToast)
  virtual HRESULT STDMETHODCALLTYPE AddToSchedule(IInspectable* scheduled_toast) = 0;
  // (IScheduledToastNotification* scheduledToast)
  virtual HRESULT STDMETHODCALLTYPE RemoveFromSchedule(IInspectable* scheduled_toast) = 0;
  // (IVectorView<ScheduledToastNotification*>** result)
  virtual HRESULT STDMETHODCALLTYPE GetScheduledToastNotifications(IInspectable** result) = 0;
};

// Windows.UI.Notifications.IToastNotificationFactory, {04124B20-82C6-4229-B109-FD9ED4662B53}:
// the activation factory of ToastNotification.
inline constexpr GUID IID_IToastNotificationFactory = {0x04124b20, 0x82c6, 0x4229, {0xb1, 0x09, 0xfd, 0x9e, 0xd4, 0x66, 0x2b, 0x53}};
struct IToastNotificationFactory : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotification(IXmlDocument* content, IToastNotification** value) = 0;
};

// Windows.UI.Notifications.IToastNotificationManagerStatics, {50AC103F-D235-4598-BBEF-98FE4D1A3AD4}:
// the statics of ToastNotificationManager.
inline constexpr GUID IID_IToastNotificationManagerStatics = {
    0x50ac103f, 0xd235, 0x4598, {0xbb, 0xef, 0x98, 0xfe, 0x4d, 0x1a, 0x3a, 0xd4}};
struct IToastNotificationManagerStatics : IInspectable {
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifier(IToastNotifier** result) = 0;
  virtual HRESULT STDMETHODCALLTYPE CreateToastNotifierWithId(HSTRING application_id, IToastNotifier** result) = 0;
  // (ToastTemplateType type, XmlDocument** result)
  virtual HRESULT STDMETHODCALLTYPE GetTemplateContent(INT32 type, IXmlDocument** result) = 0;
};

}  // namespace hl::platform::windows_backend::winrt
