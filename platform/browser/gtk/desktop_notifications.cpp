/*
 * Sends notices to the notification service over D-Bus and routes its signals back to the
 * callbacks given with each notice. A notice is stored under a handle, waits until it is known
 * whether the service reads markup, and is then sent; the reply supplies the service's id and
 * sender, by which later signals find it. All of this shares one State without a lock, so the
 * calls belong on the thread where GLib delivers the D-Bus callbacks. A notice withdrawn before
 * its reply stays stored until that reply can close it.
 */
#include "platform/browser/gtk/desktop_notifications.h"

#include <map>
#include <memory>
#include <optional>

#include "platform/system/glib_ptr.h"

namespace pellix::browser::gtk {
namespace {

constexpr const char* kService = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr const char* kInterface = "org.freedesktop.Notifications";

// Notices whose click still reaches someone; the oldest go beyond this.
constexpr std::size_t kMaxLiveNotices = 64;

struct Notice {
  DesktopNotice content;
  NoticeAction on_action;
  NoticeClosed on_closed;
  // The service's id, and the unique bus name that answered with it: only
  // that name's signals speak for this notice.
  std::uint32_t id = 0;
  // Empty until the reply, like the id of 0, so no signal matches a notice that is still being
  // sent.
  std::string sender;
  bool withdrawn = false;
};

struct State {
  std::string app_name;
  std::string desktop_entry;
  GObjectPtr<GDBusConnection> bus;
  guint subscription = 0;
  // Whether the service reads markup in bodies; asked once per service.
  std::optional<bool> body_markup;
  bool asking_capabilities = false;
  // Handles of notices stored before the answer to GetCapabilities; on_capabilities() sends or
  // drops them together.
  std::vector<std::uint64_t> waiting_for_capabilities;
  // Handles only grow, so the map's order is the order of showing and its first entry is the
  // oldest.
  std::map<std::uint64_t, Notice> notices;
  // Starts at 1 because 0 is what show_desktop_notice() returns without a bus.
  std::uint64_t next_handle = 1;
};

State& state() {
  static State s;
  return s;
}

std::string escaped(const std::string& text) {
  GCharPtr out(g_markup_escape_text(text.c_str(), -1));
  return out.get();
}

// Speaks to the unique name that gave the id, not to the well-known one, because a service started
// later numbers its own notices. For the same reason the call must not start a service. No reply
// is awaited.
void close_on_service(const Notice& notice) {
  State& s = state();
  if (!s.bus || notice.id == 0) {
    return;
  }
  g_dbus_connection_call(s.bus.get(), notice.sender.c_str(), kPath, kInterface, "CloseNotification",
                         g_variant_new("(u)", notice.id), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START,
                         -1, nullptr, nullptr, nullptr);
}

// The id alone is not enough: two services can both hand out id 7, and the sender tells them
// apart.
std::map<std::uint64_t, Notice>::iterator find_by_id(const char* sender, std::uint32_t id) {
  auto& notices = state().notices;
  for (auto it = notices.begin(); it != notices.end(); ++it) {
    if (it->second.id == id && it->second.sender == sender) {
      return it;
    }
  }
  return notices.end();
}

void on_signal(GDBusConnection*, const char* sender, const char*, const char*, const char* name,
               GVariant* parameters, gpointer) {
  if (sender == nullptr) {
    return;
  }
  if (g_strcmp0(name, "ActionInvoked") == 0 &&
      g_variant_is_of_type(parameters, G_VARIANT_TYPE("(us)"))) {
    std::uint32_t id = 0;
    // "&s" lends the string out of the parameters without a copy, so it is good only during this
    // handler.
    const char* action = nullptr;
    g_variant_get(parameters, "(u&s)", &id, &action);
    auto it = find_by_id(sender, id);
    if (it == state().notices.end() || it->second.withdrawn || !it->second.on_action) {
      return;
    }
    // Only the actions this notice offered.
    const std::string_view chosen = action;
    // A click on the notification itself passes without a matching button.
    bool offered = chosen == kDefaultNoticeAction;
    for (const auto& [key, label] : it->second.content.buttons) {
      offered = offered || key == chosen;
    }
    if (offered) {
      // A copy, because the callback may withdraw this very notice, which clears or erases the
      // function stored in the entry while it runs.
      NoticeAction run = it->second.on_action;
      run(chosen);
    }
  } else if (g_strcmp0(name, "NotificationClosed") == 0 &&
             g_variant_is_of_type(parameters, G_VARIANT_TYPE("(uu)"))) {
    std::uint32_t id = 0;
    std::uint32_t reason = 0;
    g_variant_get(parameters, "(uu)", &id, &reason);
    auto it = find_by_id(sender, id);
    if (it == state().notices.end()) {
      return;
    }
    // Taken out before the entry is erased, so the callback finds the notice already gone and may
    // show or withdraw others freely.
    NoticeClosed closed = it->second.withdrawn ? NoticeClosed() : it->second.on_closed;
    state().notices.erase(it);
    if (closed) {
      closed();
    }
  }
}

void on_notified(GObject* source, GAsyncResult* result, gpointer data) {
  // The handle travels through the pointer argument rather than a pointer to the entry, which may
  // have been erased by the time the reply comes.
  const auto handle = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(data));
  GErrorPtr error;
  GObjectPtr<GDBusMessage> reply =
      GObjectPtr<GDBusMessage>::adopt(g_dbus_connection_send_message_with_reply_finish(
          G_DBUS_CONNECTION(source), result, error.out()));
  auto& notices = state().notices;
  auto it = notices.find(handle);
  if (it == notices.end()) {
    return;
  }
  GVariant* body = reply ? g_dbus_message_get_body(reply.get()) : nullptr;
  // An error sent by the service still arrives as a reply, with the local error left unset, so the
  // message type has to be checked as well as the pointer.
  if (!reply || g_dbus_message_get_message_type(reply.get()) != G_DBUS_MESSAGE_TYPE_METHOD_RETURN ||
      body == nullptr || !g_variant_is_of_type(body, G_VARIANT_TYPE("(u)")) ||
      g_dbus_message_get_sender(reply.get()) == nullptr) {
    // No service, or one that failed: nothing was shown.
    g_debug("the desktop showed no notification: %s",
            error ? error->message : "the service gave no notification id");
    notices.erase(it);
    return;
  }
  g_variant_get(body, "(u)", &it->second.id);
  it->second.sender = g_dbus_message_get_sender(reply.get());
  // Withdrawn while the call was on its way: the id needed to close it is known only now.
  if (it->second.withdrawn) {
    close_on_service(it->second);
    notices.erase(it);
  }
}

void send(std::uint64_t handle) {
  State& s = state();
  auto it = s.notices.find(handle);
  if (it == s.notices.end() || !s.bus) {
    return;
  }
  Notice& notice = it->second;
  // Withdrawn while it waited for the capabilities, so it never reaches the service.
  if (notice.withdrawn) {
    s.notices.erase(it);
    return;
  }
  // The list alternates action and label: one button ("reply", "Reply") gives "default", "",
  // "reply", "Reply".
  GVariantBuilder actions;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_add(&actions, "s", std::string(kDefaultNoticeAction).c_str());
  g_variant_builder_add(&actions, "s", "");
  for (const auto& [key, label] : notice.content.buttons) {
    g_variant_builder_add(&actions, "s", key.c_str());
    g_variant_builder_add(&actions, "s", label.c_str());
  }
  GVariantBuilder hints;
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  g_variant_builder_add(&hints, "{sv}", "desktop-entry",
                        g_variant_new_string(s.desktop_entry.c_str()));
  g_variant_builder_add(&hints, "{sv}", "urgency", g_variant_new_byte(1));
  // Escaped only for a service that reads markup; another one would show "&amp;amp;" where the
  // text has "&amp;".
  const std::string body =
      s.body_markup.value_or(false) ? escaped(notice.content.body) : notice.content.body;
  // Built as a message rather than through g_dbus_connection_call because the reply's sender is
  // needed too, and that call returns only the body.
  GObjectPtr<GDBusMessage> message = GObjectPtr<GDBusMessage>::adopt(
      g_dbus_message_new_method_call(kService, kPath, kInterface, "Notify"));
  // g_variant_new() consumes both builders and the message takes over the floating result, so
  // nothing is left to free here.
  g_dbus_message_set_body(
      message.get(),
      g_variant_new("(susssasa{sv}i)", s.app_name.c_str(), 0U, s.desktop_entry.c_str(),
                    notice.content.title.c_str(), body.c_str(), &actions, &hints, -1));
  g_dbus_connection_send_message_with_reply(
      s.bus.get(), message.get(), G_DBUS_SEND_MESSAGE_FLAGS_NONE, -1, nullptr, nullptr, on_notified,
      reinterpret_cast<gpointer>(static_cast<std::uintptr_t>(handle)));
}

void on_capabilities(GObject* source, GAsyncResult* result, gpointer) {
  State& s = state();
  GErrorPtr error;
  const GVariantPtr reply(
      g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, error.out()));
  bool markup = false;
  if (!reply) {
    g_debug("the notification service did not tell its capabilities: %s",
            error ? error->message : "no reason given");
  } else {
    const GVariantPtr list(g_variant_get_child_value(reply.get(), 0));
    gsize count = 0;
    // Only the array is freed; the strings in it belong to the list, which therefore has to live
    // as long.
    const GMemoryPtr<const gchar*> names(g_variant_get_strv(list.get(), &count));
    for (gsize n = 0; n < count; ++n) {
      markup = markup || g_strcmp0(names.get()[n], "body-markup") == 0;
    }
    // Set only on an answer. After a failure it stays unknown, and the next notice asks again.
    s.body_markup = markup;
  }
  s.asking_capabilities = false;
  std::vector<std::uint64_t> waiting = std::move(s.waiting_for_capabilities);
  s.waiting_for_capabilities.clear();
  if (!reply) {
    // No service to ask, so none to show them either.
    for (std::uint64_t handle : waiting) {
      s.notices.erase(handle);
    }
    return;
  }
  for (std::uint64_t handle : waiting) {
    send(handle);
  }
}

// A different connection gets a new signal subscription and a new question about markup, since
// another service may answer there. The same connection changes nothing, so each notice can call
// this.
void use_bus(GDBusConnection* bus) {
  State& s = state();
  if (s.bus.get() == bus) {
    return;
  }
  if (s.bus && s.subscription != 0) {
    g_dbus_connection_signal_unsubscribe(s.bus.get(), s.subscription);
  }
  s.bus = GObjectPtr<GDBusConnection>::ref(bus);
  s.body_markup.reset();
  // The sender is checked against the name that answered each notice; the
  // bus's own matching is not relied on for that.
  s.subscription =
      g_dbus_connection_signal_subscribe(bus, nullptr, kInterface, nullptr, kPath, nullptr,
                                         G_DBUS_SIGNAL_FLAGS_NONE, on_signal, nullptr, nullptr);
}

}  // namespace

// Both values are read when a notice is sent, so they have to be set before the first one.
void configure_desktop_notifications(std::string app_name, std::string desktop_entry) {
  state().app_name = std::move(app_name);
  state().desktop_entry = std::move(desktop_entry);
}

std::uint64_t show_desktop_notice(GDBusConnection* bus, DesktopNotice notice,
                                  NoticeAction on_action, NoticeClosed on_closed) {
  if (bus == nullptr) {
    return 0;
  }
  use_bus(bus);
  State& s = state();
  // A withdrawn notice still waiting for its reply remains in the map but takes no place under the
  // limit.
  auto live = [&s] {
    std::size_t count = 0;
    for (const auto& [handle, entry] : s.notices) {
      count += entry.withdrawn ? 0 : 1;
    }
    return count;
  };
  // At 64 live notices the oldest is withdrawn, leaving 63 and room for the new one.
  while (live() >= kMaxLiveNotices) {
    for (const auto& [oldest, entry] : s.notices) {
      if (!entry.withdrawn) {
        withdraw_desktop_notice(oldest);
        // The withdrawal may have erased the entry the loop stands on, so the loop must end here
        // and the search start afresh.
        break;
      }
    }
  }
  const std::uint64_t handle = s.next_handle++;
  Notice entry;
  entry.content = std::move(notice);
  entry.on_action = std::move(on_action);
  entry.on_closed = std::move(on_closed);
  s.notices.emplace(handle, std::move(entry));
  if (s.body_markup) {
    send(handle);
    return handle;
  }
  s.waiting_for_capabilities.push_back(handle);
  // One question serves all the notices that gather meanwhile. It gives up after 5000
  // milliseconds, and on_capabilities() then drops them without calling on_closed.
  if (!s.asking_capabilities) {
    s.asking_capabilities = true;
    g_dbus_connection_call(bus, kService, kPath, kInterface, "GetCapabilities", nullptr,
                           G_VARIANT_TYPE("(as)"), G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                           on_capabilities, nullptr);
  }
  return handle;
}

// An unknown handle, 0 included, is ignored. The callbacks are cleared first, so neither runs even
// when the entry has to stay until the reply.
void withdraw_desktop_notice(std::uint64_t handle) {
  auto& notices = state().notices;
  auto it = notices.find(handle);
  if (it == notices.end()) {
    return;
  }
  it->second.withdrawn = true;
  it->second.on_action = {};
  it->second.on_closed = {};
  // Until the service has answered there is no id to close; the answer
  // closes it then.
  if (it->second.id != 0) {
    close_on_service(it->second);
    notices.erase(it);
  }
}

}  // namespace pellix::browser::gtk
