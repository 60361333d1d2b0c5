#pragma once
// Signal handlers tied to the lifetime of the C++ object that receives them:
// destroying the owner disconnects every handler it connected, on objects
// that still exist.
#include <glib-object.h>

#include <list>

namespace hl::platform::linux_backend {

class Connections {
 public:
  Connections() = default;
  Connections(const Connections&) = delete;
  Connections& operator=(const Connections&) = delete;
  ~Connections() { clear(); }

  void add(gpointer instance, const char* signal, GCallback callback, gpointer data,
           GConnectFlags flags = static_cast<GConnectFlags>(0)) {
    auto& item = items_.emplace_back();
    g_weak_ref_init(&item.ref, instance);
    item.id = g_signal_connect_data(instance, signal, callback, data, nullptr, flags);
  }

  void clear() {
    for (auto& item : items_) {
      if (auto* object = static_cast<GObject*>(g_weak_ref_get(&item.ref))) {
        g_signal_handler_disconnect(object, item.id);
        g_object_unref(object);
      }
      g_weak_ref_clear(&item.ref);
    }
    items_.clear();
  }

 private:
  // A GWeakRef must not move once initialised: a list keeps it in place.
  struct Item {
    GWeakRef ref;
    gulong id = 0;
  };
  std::list<Item> items_;
};

// Owns one GObject reference.
template <typename T>
class Ref {
 public:
  Ref() = default;
  static Ref adopt(T* object) { return Ref(object); }
  static Ref take(T* object) { return Ref(object ? static_cast<T*>(g_object_ref(object)) : nullptr); }
  Ref(const Ref&) = delete;
  Ref& operator=(const Ref&) = delete;
  Ref(Ref&& other) noexcept : object_(other.release()) {}
  Ref& operator=(Ref&& other) noexcept {
    if (this != &other) {
      reset();
      object_ = other.release();
    }
    return *this;
  }
  ~Ref() { reset(); }
  T* get() const { return object_; }
  explicit operator bool() const { return object_ != nullptr; }
  T* release() {
    T* object = object_;
    object_ = nullptr;
    return object;
  }
  void reset() {
    if (object_) g_object_unref(release());
  }

 private:
  explicit Ref(T* object) : object_(object) {}
  T* object_ = nullptr;
};

}  // namespace hl::platform::linux_backend
