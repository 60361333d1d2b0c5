#pragma once
// Holding COM interfaces and implementing the WebView2 handlers as C++
// callables. Both stay on the thread that made them (the UI thread).
#include <windows.h>
#include <objbase.h>
#include <unknwn.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>

#include "platform/windows/webview2/common.h"
#include "platform/windows/wide_text.h"

namespace hl::platform::windows_backend {

// A text a COM call handed over (allocated with CoTaskMemAlloc), as UTF-8 or
// as it came; freed here. None is "".
inline std::string take_text(LPWSTR text) {
  std::string out = text != nullptr ? utf8_from_wide(text) : std::string();
  CoTaskMemFree(text);
  return out;
}
inline std::wstring take_wide_text(LPWSTR text) {
  std::wstring out = text != nullptr ? text : L"";
  CoTaskMemFree(text);
  return out;
}

// "0x" and the eight upper-case hex digits of an HRESULT: "0x80070005".
inline std::string hresult_hex(HRESULT result) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%08lX", static_cast<unsigned long>(result));
  return text;
}

// One reference to a COM object, released when the holder goes.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  // Takes a new reference of its own to `object`.
  static ComPtr share(T* object) {
    ComPtr held;
    held.object_ = object;
    if (object != nullptr) object->AddRef();
    return held;
  }
  ComPtr(const ComPtr& other) : ComPtr(share(other.object_)) {}
  ComPtr(ComPtr&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }
  ~ComPtr() { reset(); }

  void reset() {
    if (T* object = std::exchange(object_, nullptr)) object->Release();
  }
  // For an out parameter that hands over a reference (get_X(T** out)).
  T** put() {
    reset();
    return &object_;
  }
  T* get() const { return object_; }
  T* operator->() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }

 private:
  T* object_ = nullptr;
};

// The IUnknown of an object of ours that implements one COM interface,
// `Interface` with the id given, for the system or the engine to call. It
// goes with its last reference: `Derived`, the object's own class, keeps its
// destructor private and befriends this class.
template <class Derived, class Interface>
class ComObject : public Interface {
 public:
  explicit ComObject(const IID& id) : id_(id) {}
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID id, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (IsEqualIID(id, IID_IUnknown) || IsEqualIID(id, id_)) {
      *out = static_cast<Interface*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return InterlockedIncrement(&references_); }
  ULONG STDMETHODCALLTYPE Release() override {
    const LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete static_cast<Derived*>(this);
    return left;
  }

 protected:
  ~ComObject() = default;

 private:
  IID id_;
  LONG references_ = 1;
};

namespace detail {

template <class Method>
struct InvokeOf;
template <class Interface, class... Args>
struct InvokeOf<HRESULT (STDMETHODCALLTYPE Interface::*)(Args...)> {
  using Callback = std::function<HRESULT(Args...)>;

  // A handler object: Invoke calling the callback. The engine holds
  // references of its own as long as it may call; the object goes with the
  // last one.
  class Handler final : public ComObject<Handler, Interface> {
   public:
    explicit Handler(Callback callback)
        : ComObject<Handler, Interface>(webview2::iid<Interface>), callback_(std::move(callback)) {}
    HRESULT STDMETHODCALLTYPE Invoke(Args... args) override { return callback_ ? callback_(args...) : S_OK; }

   private:
    friend class ComObject<Handler, Interface>;
    ~Handler() = default;
    Callback callback_;
  };
};

}  // namespace detail

// The callback type a handler of `Interface` calls: HRESULT(the Invoke
// arguments).
template <class Interface>
using HandlerCallback = typename detail::InvokeOf<decltype(&Interface::Invoke)>::Callback;

// A new handler object implementing `Interface` (one of the WebView2 completed
// or event handlers) by `callback`.
template <class Interface>
ComPtr<Interface> make_handler(HandlerCallback<Interface> callback) {
  using Handler = typename detail::InvokeOf<decltype(&Interface::Invoke)>::Handler;
  ComPtr<Interface> held;
  *held.put() = new Handler(std::move(callback));
  return held;
}

}  // namespace hl::platform::windows_backend
