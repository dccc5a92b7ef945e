// Move-only owners for GLib and GObject handles, so that no early return can
// leak a reference: one owner for each kind the platform's GLib code holds.
// In the project's top namespace, so that every layer that speaks GLib (the
// GTK backend, the Secret Service backend, the updater's launch step) names
// them as it names GLib's own types.
#pragma once

#include <glib-object.h>

#include <utility>

namespace pellix {

// Owns one `T*` and frees it with `Free` (an unref or a free function).
template <typename T, void (*Free)(T*)>
class GOwned {
 public:
  GOwned() = default;
  // Takes over what the caller owns (a "transfer full" return).
  explicit GOwned(T* owned) : m_owned(owned) {}
  GOwned(GOwned&& other) noexcept : m_owned(std::exchange(other.m_owned, nullptr)) {}
  GOwned& operator=(GOwned&& other) noexcept {
    if (this != &other) {
      reset(std::exchange(other.m_owned, nullptr));
    }
    return *this;
  }
  GOwned(const GOwned&) = delete;
  GOwned& operator=(const GOwned&) = delete;
  ~GOwned() { reset(); }

  void reset(T* owned = nullptr) {
    if (T* old = std::exchange(m_owned, owned)) {
      Free(old);
    }
  }
  T* get() const { return m_owned; }
  T* operator->() const { return m_owned; }
  // Gives up ownership without freeing.
  T* release() { return std::exchange(m_owned, nullptr); }
  // For a function that returns a new handle through a pointer (a GError**
  // argument): frees what is held, then lets the function fill it in.
  T** out() {
    reset();
    return &m_owned;
  }
  explicit operator bool() const { return m_owned != nullptr; }

 private:
  T* m_owned = nullptr;
};

namespace glib_free {
template <typename T>
void unref_object(T* object) {
  g_object_unref(object);
}
template <typename T>
void free_memory(T* memory) {
  g_free(memory);
}
}  // namespace glib_free

// A GObject of type `T`, with the two ways of getting one.
template <typename T>
class GObjectPtr : public GOwned<T, &glib_free::unref_object<T>> {
  using Base = GOwned<T, &glib_free::unref_object<T>>;

 public:
  using Base::Base;
  // Takes over a reference the caller owns (a "transfer full" return).
  static GObjectPtr adopt(T* object) { return GObjectPtr(object); }
  // Adds a reference of its own.
  static GObjectPtr ref(T* object) {
    if (object != nullptr) {
      g_object_ref(object);
    }
    return GObjectPtr(object);
  }
};

// A block from GLib's allocator (g_free): a string, or an array of borrowed
// strings (g_variant_get_strv).
template <typename T>
using GMemoryPtr = GOwned<T, &glib_free::free_memory<T>>;
using GCharPtr = GMemoryPtr<gchar>;
using GErrorPtr = GOwned<GError, &g_error_free>;
using GUriPtr = GOwned<GUri, &g_uri_unref>;
using GVariantPtr = GOwned<GVariant, &g_variant_unref>;
using GBytesPtr = GOwned<GBytes, &g_bytes_unref>;
using GChecksumPtr = GOwned<GChecksum, &g_checksum_free>;
using GHashTablePtr = GOwned<GHashTable, &g_hash_table_unref>;
using GByteArrayPtr = GOwned<GByteArray, &g_byte_array_unref>;
using GListPtr = GOwned<GList, &g_list_free>;

}  // namespace pellix
