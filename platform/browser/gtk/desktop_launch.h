// Handing an address to the desktop's default application for it, and what
// the shell changes of its own environment for the desktop's services.
#pragma once

#include <string>

namespace pellix::browser::gtk {

// Starts the default handler for `uri` (the mail program for "mailto:", the
// browser for a web address, the file manager for a folder) without waiting
// for it. Failures are the desktop's: there is nothing to show.
void launch_default_handler(const std::string& uri);

// Has GLib send notifications to the freedesktop notification service,
// which reports a button press back to this process. GLib's GTK backend and
// the portal send it to the application's bus name instead, which a
// non-unique application does not own. Not done in a sandbox (only the
// portal reaches the desktop there) nor over the user's own choice. It
// changes the environment, so it is called first thing, before the toolkit
// and WebKit start threads that read it.
void prefer_freedesktop_notifications();

// Whether notifications go to the freedesktop service.
bool freedesktop_notifications();

}  // namespace pellix::browser::gtk
