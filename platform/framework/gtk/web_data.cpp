#include "platform/framework/gtk/web_data.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/framework/paths.h"
#include "platform/system/glib_ptr.h"

namespace pellix::framework::gtk {
namespace {

// Several launches of the shell may run at once on one set of folders.
// Cookies and site storage are SQLite databases, which take turns through
// SQLite's own locking; WebKit's disk cache is not made for two writers. The
// first launch holds a lock on the cache folder for as long as it runs, and
// a launch that finds the lock taken keeps no disk cache of its own.
bool take_cache_lock(const std::string& cache_dir) {
  const std::string path = cache_dir + "/instance.lock";
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    return false;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return false;
  }
  // Held, on purpose, until the process ends; the system lets it go then,
  // however the process ends.
  return true;
}

}  // namespace

GObjectPtr<WebKitNetworkSession> start_web_data(const AppContext& context) {
  const std::string& identifier = context.config.identity.identifier;
  const auto data_base = user_folder(UserFolder::kData);
  const auto cache_base = user_folder(UserFolder::kCache);
  if (!data_base || !cache_base) {
    // No home folder to keep anything in: the session keeps it in memory.
    return GObjectPtr<WebKitNetworkSession>::adopt(webkit_network_session_new_ephemeral());
  }
  GCharPtr data_dir(g_build_filename(data_base->c_str(), identifier.c_str(), nullptr));
  GCharPtr cache_dir(g_build_filename(cache_base->c_str(), identifier.c_str(), nullptr));
  for (const char* folder : {data_dir.get(), cache_dir.get()}) {
    if (g_mkdir_with_parents(folder, 0700) != 0) {
      g_debug("web data folder %s: %s", folder, g_strerror(errno));
    }
  }

  auto session = GObjectPtr<WebKitNetworkSession>::adopt(
      webkit_network_session_new(data_dir.get(), cache_dir.get()));
  // Without persistent storage the cookie manager keeps cookies in memory
  // only, and a sign-in ends with the process. Session cookies are never
  // written, so they still end with it.
  GCharPtr cookies(g_build_filename(data_dir.get(), "cookies.sqlite", nullptr));
  webkit_cookie_manager_set_persistent_storage(
      webkit_network_session_get_cookie_manager(session.get()), cookies.get(),
      WEBKIT_COOKIE_PERSISTENT_STORAGE_SQLITE);

  if (!take_cache_lock(cache_dir.get())) {
    g_debug("the disk cache is locked by another launch, or cannot be locked: this one keeps none");
    webkit_web_context_set_cache_model(webkit_web_context_get_default(),
                                       WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  }
  return session;
}

WebKitWebView* new_web_view(WebKitNetworkSession* session, WebKitUserContentManager* content,
                            WebKitWebView* related) {
  if (related != nullptr) {
    // A related view takes the opener's session and web process.
    return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                        "user-content-manager", content, nullptr));
  }
  return WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "network-session", session,
                                      "user-content-manager", content, nullptr));
}

}  // namespace pellix::framework::gtk
