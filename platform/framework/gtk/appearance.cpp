/*
 * Keeps GTK's dark-theme property in step with the desktop's colour scheme. The entry point
 * records GTK's starting value, then asks for the session bus asynchronously; once connected, the
 * code subscribes to the portal's change signal and reads the current value. Replies and signals
 * both pass through scheme_of to apply. Where the bus or the portal read fails, GNOME's GSettings
 * key is read and followed instead. The callbacks share one Desktop state.
 */
#include "platform/framework/gtk/appearance.h"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include "platform/framework/color_scheme.h"
#include "platform/system/glib_ptr.h"

namespace pellix::framework::gtk {
namespace {

constexpr const char* kPortalName = "org.freedesktop.portal.Desktop";
constexpr const char* kPortalPath = "/org/freedesktop/portal/desktop";
constexpr const char* kSettingsInterface = "org.freedesktop.portal.Settings";
constexpr const char* kNamespace = "org.freedesktop.appearance";
constexpr const char* kKey = "color-scheme";
constexpr const char* kGnomeSchema = "org.gnome.desktop.interface";
// A portal that stays silent for 5000 ms counts as a failed read, so on_read goes on to GNOME's
// setting.
constexpr int kPortalTimeoutMs = 5000;

// Lives as long as the process: the application's one desktop.
struct Desktop {
  // GTK's own dark preference, read before apply first writes the same property; read later, it
  // could be this code's own value.
  bool toolkit_own = false;
  // Null until on_bus stores it, which must precede read_portal. The reference is kept, so the
  // connection and its subscription stay alive.
  GDBusConnection* bus = nullptr;
  // Set only when the schema and key exist. It is kept because the change handler is attached to
  // this object.
  GSettings* gnome = nullptr;
};

Desktop& desktop() {
  static Desktop state;
  return state;
}

void apply(ColorScheme scheme) {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) {
    return;
  }
  const gboolean dark = prefer_dark(scheme, desktop().toolkit_own) ? TRUE : FALSE;
  gboolean current = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &current, nullptr);
  // A repeated answer leaves the property untouched.
  if (current != dark) {
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark, nullptr);
  }
}

// A portal value arrives as "u", or wrapped once more in "v" by the older
// Read method; any other type counts as no preference.
ColorScheme scheme_of(GVariant* value) {
  if (value == nullptr) {
    return ColorScheme::kNoPreference;
  }
  // Read's reply (<<uint32 1>>,) reaches here as <uint32 1>; one recursion unwraps it to the plain
  // 1 that color_scheme_from_portal takes.
  if (g_variant_is_of_type(value, G_VARIANT_TYPE_VARIANT)) {
    GVariant* inner = g_variant_get_variant(value);
    const ColorScheme scheme = scheme_of(inner);
    g_variant_unref(inner);
    return scheme;
  }
  if (!g_variant_is_of_type(value, G_VARIANT_TYPE_UINT32)) {
    return ColorScheme::kNoPreference;
  }
  return color_scheme_from_portal(g_variant_get_uint32(value));
}

void apply_gnome_setting(GSettings* settings) {
  GCharPtr value(g_settings_get_string(settings, kKey));
  apply(color_scheme_from_gnome(value.get() != nullptr ? value.get() : ""));
}

void follow_gnome_setting() {
  GSettingsSchemaSource* source = g_settings_schema_source_get_default();
  if (source == nullptr) {
    return;
  }
  // g_settings_new aborts the process on an uninstalled schema, and so does reading an unknown
  // key, so both are checked first. TRUE searches the parent sources too.
  GSettingsSchema* schema = g_settings_schema_source_lookup(source, kGnomeSchema, TRUE);
  if (schema == nullptr) {
    return;
  }
  const bool known = g_settings_schema_has_key(schema, kKey);
  g_settings_schema_unref(schema);
  if (!known) {
    return;
  }
  desktop().gnome = g_settings_new(kGnomeSchema);
  g_signal_connect(desktop().gnome, "changed::color-scheme",
                   G_CALLBACK(+[](GSettings* settings, const char*, gpointer) {
                     apply_gnome_setting(settings);
                   }),
                   nullptr);
  // Read after connecting: GSettings promises change signals only for a key read while a handler
  // was attached.
  apply_gnome_setting(desktop().gnome);
}

void on_setting_changed(GDBusConnection*, const char*, const char*, const char*, const char*,
                        GVariant* parameters, gpointer) {
  const char* name_space = nullptr;
  const char* key = nullptr;
  GVariant* value = nullptr;
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ssv)"))) {
    return;
  }
  // The "&s" strings are borrowed from parameters, while "v" hands over a reference that is
  // released below.
  g_variant_get(parameters, "(&s&sv)", &name_space, &key, &value);
  // The subscription filters by namespace only, so other keys of that namespace arrive here too.
  if (g_strcmp0(name_space, kNamespace) == 0 && g_strcmp0(key, kKey) == 0) {
    apply(scheme_of(value));
  }
  g_variant_unref(value);
}

void read_portal(const char* method);

void on_read(GObject* source, GAsyncResult* result, gpointer data) {
  const bool newer = data != nullptr;
  GErrorPtr error;
  GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out());
  if (reply == nullptr) {
    // A portal from before ReadOne has only Read.
    if (newer && g_error_matches(error.get(), G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD)) {
      read_portal("Read");
      return;
    }
    // No portal, or one without the setting: GNOME's own setting, if any.
    g_debug("no colour scheme from the settings portal: %s",
            error ? error->message : "no reason given");
    if (desktop().gnome == nullptr) {
      follow_gnome_setting();
    }
    return;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  apply(scheme_of(value));
  g_variant_unref(value);
  g_variant_unref(reply);
}

void read_portal(const char* method) {
  const bool newer = g_strcmp0(method, "ReadOne") == 0;
  // Demanding "(v)" turns a reply of another type into an error, so on_read can unpack without
  // checking. The user data tells on_read which method was called.
  g_dbus_connection_call(desktop().bus, kPortalName, kPortalPath, kSettingsInterface, method,
                         g_variant_new("(ss)", kNamespace, kKey), G_VARIANT_TYPE("(v)"),
                         G_DBUS_CALL_FLAGS_NONE, kPortalTimeoutMs, nullptr, on_read,
                         newer ? GINT_TO_POINTER(1) : nullptr);
}

void on_bus(GObject*, GAsyncResult* result, gpointer) {
  GErrorPtr error;
  GDBusConnection* bus = g_bus_get_finish(result, error.out());
  if (bus == nullptr) {
    g_debug("no session bus for the colour scheme: %s", error ? error->message : "no reason given");
    follow_gnome_setting();
    return;
  }
  desktop().bus = bus;
  // Subscribed before the first read, so no change falls between the two.
  g_dbus_connection_signal_subscribe(bus, kPortalName, kSettingsInterface, "SettingChanged",
                                     kPortalPath, kNamespace, G_DBUS_SIGNAL_FLAGS_NONE,
                                     on_setting_changed, nullptr, nullptr);
  read_portal("ReadOne");
}

}  // namespace

void follow_desktop_color_scheme() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) {
    return;
  }
  gboolean own = FALSE;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &own, nullptr);
  desktop().toolkit_own = own != FALSE;
  // Without a session bus (a stale or missing address) there is no portal;
  // GLib would otherwise try to launch a bus of its own.
  const char* address = g_getenv("DBUS_SESSION_BUS_ADDRESS");
  if (address == nullptr || *address == '\0') {
    follow_gnome_setting();
    return;
  }
  g_bus_get(G_BUS_TYPE_SESSION, nullptr, on_bus, nullptr);
}

}  // namespace pellix::framework::gtk
