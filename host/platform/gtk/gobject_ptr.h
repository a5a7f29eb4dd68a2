#pragma once
// Owning pointer for GObjects, and signal connections whose lifetime follows an object.

#include <glib-object.h>

#include <utility>

namespace korvinel::gtk {

// Holds one reference. adopt() takes over a reference the caller already owns (the result of a
// *_new() call); retain() adds one.
template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  static GObjectPtr retain(T* object) {
    if (object) g_object_ref(object);
    return GObjectPtr(object);
  }

  GObjectPtr(const GObjectPtr& other) : GObjectPtr(retain(other.m_object)) {}
  GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr other) noexcept {
    std::swap(m_object, other.m_object);
    return *this;
  }
  ~GObjectPtr() {
    if (m_object) g_object_unref(m_object);
  }

  T* get() const { return m_object; }
  T* operator->() const { return m_object; }
  explicit operator bool() const { return m_object != nullptr; }
  void reset() { GObjectPtr().m_object = std::exchange(m_object, nullptr); }

 private:
  explicit GObjectPtr(T* object) : m_object(object) {}
  T* m_object = nullptr;
};

// Connects handler so that it is disconnected when either the instance or the owner goes away;
// the handler then never sees a dangling owner. The owner must be a GObject.
template <typename Instance, typename Owner, typename Handler>
gulong connectWhileAlive(Instance* instance, const char* signal, Handler handler, Owner* owner,
                         GConnectFlags flags = GConnectFlags(0)) {
  return g_signal_connect_object(instance, signal, G_CALLBACK(handler), owner, flags);
}

}  // namespace korvinel::gtk
