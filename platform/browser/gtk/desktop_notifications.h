// Notifications on the desktop, through the freedesktop notification service
// (org.freedesktop.Notifications) called directly: GLib's own backend sends
// them with no application name, so desktops showed the identifier in its
// place. Each carries the product's name and the launcher entry as its
// desktop entry, and reports a click back to whoever showed it.
#pragma once

#include <gio/gio.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pellix::browser::gtk {

// The action a click on the notification itself reports.
inline constexpr std::string_view kDefaultNoticeAction = "default";

struct DesktopNotice {
  std::string title;  // plain text
  std::string body;   // plain text; escaped where the service reads markup
  // Buttons as (action, label); a click on one reports its action.
  std::vector<std::pair<std::string, std::string>> buttons;
};

using NoticeAction = std::function<void(std::string_view action)>;
// The service took the notification away (it expired or the person closed it).
using NoticeClosed = std::function<void()>;

// Called once at start: the name notifications carry ("Pellix") and the
// launcher entry's id without ".desktop", which is also the icon's name.
void configure_desktop_notifications(std::string app_name, std::string desktop_entry);

// Shows the notice on `bus` and returns a handle for it. Nothing happens
// when the desktop has no notification service: there is no one to tell.
// The callbacks run on the UI thread and never after withdraw or forget.
std::uint64_t show_desktop_notice(GDBusConnection* bus, DesktopNotice notice,
                                  NoticeAction on_action = {}, NoticeClosed on_closed = {});

// Takes the notice off the desktop.
void withdraw_desktop_notice(std::uint64_t handle);

}  // namespace pellix::browser::gtk
