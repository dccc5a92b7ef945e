// Move-only owners for GLib and GObject handles, so that no early return can
// leak a reference.
#pragma once

#include <glib-object.h>

#include <utility>

namespace pellix::framework::gtk {

template <typename T>
class GObjectPtr {
 public:
  GObjectPtr() = default;
  // Takes over a reference the caller owns (a "transfer full" return).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Adds a reference of its own.
  static GObjectPtr ref(T* object) {
    if (object != nullptr) {
      g_object_ref(object);
    }
    return GObjectPtr(object);
  }

  GObjectPtr(GObjectPtr&& other) noexcept : m_object(std::exchange(other.m_object, nullptr)) {}
  GObjectPtr& operator=(GObjectPtr&& other) noexcept {
    if (this != &other) {
      reset();
      m_object = std::exchange(other.m_object, nullptr);
    }
    return *this;
  }
  GObjectPtr(const GObjectPtr&) = delete;
  GObjectPtr& operator=(const GObjectPtr&) = delete;
  ~GObjectPtr() { reset(); }

  void reset() {
    if (auto* object = std::exchange(m_object, nullptr)) {
      g_object_unref(object);
    }
  }
  T* get() const { return m_object; }
  // Gives up ownership of the reference without dropping it.
  T* release() { return std::exchange(m_object, nullptr); }
  explicit operator bool() const { return m_object != nullptr; }

 private:
  explicit GObjectPtr(T* object) : m_object(object) {}
  T* m_object = nullptr;
};

// A GLib-allocated string.
class GCharPtr {
 public:
  explicit GCharPtr(gchar* text) : m_text(text) {}
  GCharPtr(const GCharPtr&) = delete;
  GCharPtr& operator=(const GCharPtr&) = delete;
  ~GCharPtr() { g_free(m_text); }
  const gchar* get() const { return m_text; }

 private:
  gchar* m_text;
};

// A GError owned until the scope ends.
class GErrorPtr {
 public:
  GErrorPtr() = default;
  GErrorPtr(const GErrorPtr&) = delete;
  GErrorPtr& operator=(const GErrorPtr&) = delete;
  ~GErrorPtr() { g_clear_error(&m_error); }
  GError** out() { return &m_error; }
  GError* get() const { return m_error; }
  explicit operator bool() const { return m_error != nullptr; }

 private:
  GError* m_error = nullptr;
};

}  // namespace pellix::framework::gtk
