/*
 * Shows desktop toasts on a worker thread of the notifier's own. notify queues a job under the
 * mutex and wakes the worker. The worker builds the toast through the Windows Runtime (XML
 * document, toast factory, notifier for the application identity) and sends the outcome back
 * through the UI thread. The destructor sets the stop flag and joins the worker, and jobs still
 * queued are dropped. Ref and String release their COM reference or HSTRING when they go out of
 * scope, so each early return in show_toast frees whatever it had made so far.
 */
#include "platform/windows/notifier.h"

#include <roapi.h>
#include <windows.h>
#include <winstring.h>

#include <utility>

#include "platform/windows/system_message.h"
#include "platform/windows/winrt/data_xml_dom.h"
#include "platform/windows/winrt/ui_notifications.h"
#include "rules/toast.h"
#include "platform/windows/wide_text.h"

namespace hl::platform::windows_backend {
namespace {

// Owns one reference of a Windows Runtime object.
template <class T>
class Ref {
 public:
  Ref() = default;
  ~Ref() {
    if (p_) p_->Release();
  }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  T* get() const { return p_; }
  T* operator->() const { return p_; }
  // Hands out the slot for an out-parameter without releasing a pointer already held, so it is
  // used only on an empty Ref.
  T** put() { return &p_; }
  void** put_void() { return reinterpret_cast<void**>(&p_); }

 private:
  T* p_ = nullptr;
};

// Owns one HSTRING.
class String {
 public:
  explicit String(const std::wstring& text) {
    // On failure s_ is put back to null, so the destructor never deletes a handle that was never
    // made.
    if (FAILED(WindowsCreateString(text.c_str(), static_cast<UINT32>(text.size()), &s_))) s_ = nullptr;
  }
  ~String() {
    if (s_) WindowsDeleteString(s_);
  }
  String(const String&) = delete;
  String& operator=(const String&) = delete;
  HSTRING get() const { return s_; }

 private:
  HSTRING s_ = nullptr;
};

// The HRESULT is passed as a DWORD to system_message, so the error text is the system's
// description of that code.
Error failure(HRESULT hr) {
  return make_error("the notification cannot be shown: " + system_message(static_cast<DWORD>(hr)));
}

using namespace winrt;

// Shows one toast for the identity `application_id`: the XML document, the
// toast made from it, the notifier for the identity, and the hand-over.
HRESULT show_toast(const std::wstring& application_id, const std::string& xml) {
  String xml_class(kXmlDocumentClass);
  Ref<IInspectable> document;
  // One activated object serves twice: it is queried for IXmlDocumentIO to load the text, then for
  // IXmlDocument to hand to the toast factory.
  HRESULT hr = RoActivateInstance(xml_class.get(), document.put());
  if (FAILED(hr)) return hr;
  Ref<IXmlDocumentIO> loader;
  if (FAILED(hr = document->QueryInterface(IID_IXmlDocumentIO, loader.put_void()))) return hr;
  // HSTRING holds UTF-16, so the UTF-8 XML from rules::toast_xml is converted first.
  String text(wide_from_utf8(xml));
  if (FAILED(hr = loader->LoadXml(text.get()))) return hr;
  Ref<IXmlDocument> content;
  if (FAILED(hr = document->QueryInterface(IID_IXmlDocument, content.put_void()))) return hr;

  String toast_class(kToastNotificationClass);
  Ref<IToastNotificationFactory> factory;
  if (FAILED(hr = RoGetActivationFactory(toast_class.get(), IID_IToastNotificationFactory, factory.put_void())))
    return hr;
  Ref<IToastNotification> toast;
  if (FAILED(hr = factory->CreateToastNotification(content.get(), toast.put()))) return hr;

  String manager_class(kToastNotificationManagerClass);
  Ref<IToastNotificationManagerStatics> manager;
  if (FAILED(hr = RoGetActivationFactory(manager_class.get(), IID_IToastNotificationManagerStatics,
                                         manager.put_void())))
    return hr;
  String id(application_id);
  Ref<IToastNotifier> notifier;
  if (FAILED(hr = manager->CreateToastNotifierWithId(id.get(), notifier.put()))) return hr;
  return notifier->Show(toast.get());
}

}  // namespace

// worker_ is declared last, so the thread starts only after the mutex, condition variable, queue
// and flag it uses at once are constructed.
ToastNotifier::ToastNotifier(std::string identifier, UiThread& ui)
    : identifier_(std::move(identifier)), ui_(ui), worker_([this] { work(); }) {}

// The flag is set under the mutex so the worker cannot miss the wake between checking its
// predicate and waiting; join also waits for a toast being shown at that moment.
ToastNotifier::~ToastNotifier() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_one();
  worker_.join();
}

// Returns at once. Only the title, the body and the callback are kept from the notification.
void ToastNotifier::notify(Notification notification, Shown shown) {
  {
    std::lock_guard lock(mutex_);
    jobs_.push_back({std::move(notification.title), std::move(notification.body), std::move(shown)});
  }
  wake_.notify_one();
}

void ToastNotifier::work() {
  // The thread joins the multithreaded apartment once: the toast objects are
  // agile, and nothing here pumps messages for a single-threaded one.
  const HRESULT initialized = RoInitialize(RO_INIT_MULTITHREADED);
  const std::wstring application_id = wide_from_utf8(identifier_);
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex_);
      // The predicate also guards against spurious wakeups.
      wake_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
      // Toasts still waiting when the notifier goes are not shown: the
      // program is ending.
      if (stopping_) break;
      job = std::move(jobs_.front());
      jobs_.pop_front();
    }
    // A failed RoInitialize becomes every job's outcome instead of an attempt to show the toast.
    const HRESULT hr = FAILED(initialized) ? initialized : show_toast(application_id, rules::toast_xml(job.title, job.body));
    if (!job.shown) continue;
    Result<void> outcome = SUCCEEDED(hr) ? Result<void>() : Result<void>(failure(hr));
    // The callback and outcome are moved into the closure, so shown runs on the UI thread and
    // never on the worker.
    ui_.run([shown = std::move(job.shown), outcome = std::move(outcome)] { shown(outcome); });
  }
  // Balances only a successful RoInitialize.
  if (SUCCEEDED(initialized)) RoUninitialize();
}

}  // namespace hl::platform::windows_backend
