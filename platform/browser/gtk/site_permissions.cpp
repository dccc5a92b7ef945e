/*
 * Decides what a page may do with notifications, location, the clipboard, the camera and the
 * microphone, asks the person in a bar above the page, and hands a page's notifications to the
 * desktop. A request WebKit signals is first held against the kept answers; only an undecided one
 * becomes a question, and the request is kept by id until an answer, a new page or the end of the
 * view settles it. An answer is remembered before anything else, so that it can settle waiting
 * questions too. Kept answers belong to the application; questions, bar and shown notifications
 * belong to one view.
 */
#include "platform/browser/gtk/site_permissions.h"

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/browser/gtk/desktop_notifications.h"
#include "platform/browser/gtk/notice_bar.h"
#include "platform/browser/gtk/stylesheet.h"
#include "platform/browser/notification_limit.h"
#include "platform/browser/permissions.h"
#include "platform/framework/gtk/app.h"
#include "platform/framework/paths.h"
#include "platform/system/glib_ptr.h"
#include "platform/text/i18n.h"

namespace pellix::browser::gtk {

using framework::app_config_dir;
using framework::AppContext;
using framework::gtk::GtkApp;

namespace {

// As browsers do, Allow cannot be chosen in the first moment the question is
// up: a page that places a button where Allow appears does not get a click
// or a key meant for itself.
constexpr guint kAllowDelayMs = 1000;
// Notifications of one page whose click still reaches the page.
constexpr std::size_t kMaxPageNotices = 32;

void install_bar_style() {
  // The calm blue of an information bar, readable on light and dark themes.
  use_stylesheet(
      ".pellix-permission-bar { background-color: #d7e7fb; color: "
      "#1c1c1c; padding: 6px 12px; border-bottom: 1px solid #8db4e8; }"
      ".pellix-permission-bar button { color: #1c1c1c; "
      "background-image: none; background-color: #f4f8fe; "
      "border: 1px solid #6f93c4; box-shadow: none; }"
      ".pellix-permission-bar button:hover { background-color: "
      "#ffffff; }"
      ".pellix-permission-bar button:disabled { color: #6b6b6b; }");
}

// What a request asks, in the neutral terms; nothing for a request no page
// of the server is asked about (screen capture, media keys).
std::optional<PermissionSet> permissions_of(WebKitPermissionRequest* request) {
  if (WEBKIT_IS_NOTIFICATION_PERMISSION_REQUEST(request)) {
    return PermissionSet{Permission::kNotifications};
  }
  if (WEBKIT_IS_GEOLOCATION_PERMISSION_REQUEST(request)) {
    return PermissionSet{Permission::kGeolocation};
  }
  if (WEBKIT_IS_CLIPBOARD_PERMISSION_REQUEST(request)) {
    return PermissionSet{Permission::kClipboardRead};
  }
  if (WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request)) {
    auto* media = WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request);
    if (webkit_user_media_permission_is_for_display_device(media)) {
      return std::nullopt;
    }
    // One request can name both devices: a page asking for video and audio at once gives a set of
    // camera and microphone, which is then decided, asked about and answered as a whole.
    PermissionSet asked;
    if (webkit_user_media_permission_is_for_video_device(media)) {
      asked.add(Permission::kCamera);
    }
    if (webkit_user_media_permission_is_for_audio_device(media)) {
      asked.add(Permission::kMicrophone);
    }
    // An empty set would be a question about nothing; as nullopt it makes request() refuse without
    // showing the bar.
    return asked.empty() ? std::nullopt : std::optional<PermissionSet>(asked);
  }
  // A frame of another site asking for its own cookies (the Storage Access
  // API): another origin, never asked about. Everything else, too.
  return std::nullopt;
}

// The symbol of the first thing asked for, from the icon theme.
const char* icon_for(PermissionSet asked) {
  // The order of the tests is the ranking: a request for camera and microphone together shows the
  // camera.
  if (asked.contains(Permission::kCamera)) {
    return "camera-web-symbolic";
  }
  if (asked.contains(Permission::kMicrophone)) {
    return "audio-input-microphone-symbolic";
  }
  if (asked.contains(Permission::kGeolocation)) {
    return "find-location-symbolic";
  }
  if (asked.contains(Permission::kClipboardRead)) {
    return "edit-paste-symbolic";
  }
  if (asked.contains(Permission::kNotifications)) {
    return "preferences-system-notifications-symbolic";
  }
  return "dialog-question-symbolic";
}

std::optional<Permission> permission_of_query(const char* name) {
  return name != nullptr ? permission_named(name) : std::nullopt;
}

}  // namespace

// Hands its own address to signal handlers, shortcuts, a timer and the desktop notices' callbacks,
// so it must stay where it was made; hence no copies.
class ViewPermissions::Impl {
 public:
  Impl(GtkApp& app, WebKitWebView* view, GtkWidget* page_area) : m_app(app), m_view(view) {
    build_bar(page_area);
    // A view that has loaded nothing yet has no URI; the empty string stands for that until
    // new_page() sets the address.
    const char* uri = webkit_web_view_get_uri(view);
    m_committed_url = uri != nullptr ? uri : "";
    g_signal_connect(view, "permission-request", G_CALLBACK(on_permission_request), this);
    g_signal_connect(view, "query-permission-state", G_CALLBACK(on_query_permission_state), this);
    g_signal_connect(view, "show-notification", G_CALLBACK(on_show_notification), this);
  }

  ~Impl() {
    // The handlers go first, so that nothing WebKit signals while the rest is taken down can add a
    // request or a notice. The timer must go as well, since its callback uses this object. Denying
    // what is still open leaves no page request without an answer.
    g_signal_handlers_disconnect_by_data(m_view, this);
    stop_allow_delay();
    for (std::uint64_t id : m_questions.clear()) {
      resolve(id, Answer::kDeny);
    }
    // The page is gone; its notifications can no longer be clicked into it.
    while (!m_notices.empty()) {
      // Erases the entry it is given, so the loop starts from begin() again each time and ends
      // when the map is empty.
      forget_notice(m_notices.begin());
    }
  }

  Impl(const Impl&) = delete;
  Impl& operator=(const Impl&) = delete;

  // A new page: the questions of the one before are refused, not answered.
  void new_page() {
    // The address is stored rather than read from the view for each decision: the view's URI can
    // already be that of a navigation under way, while the page asking is still the committed one.
    const char* uri = webkit_web_view_get_uri(m_view);
    m_committed_url = uri != nullptr ? uri : "";
    stop_allow_delay();
    // clear() empties the question queue and returns the ids it held; resolve() then answers and
    // drops the matching WebKit requests. Both have to happen, or m_requests would keep requests
    // that no question leads to. Nothing is remembered here, so the site can be asked about again.
    for (std::uint64_t id : m_questions.clear()) {
      resolve(id, Answer::kDeny);
    }
    gtk_widget_set_visible(m_bar.get(), FALSE);
  }

 private:
  // What is kept for a notification on the desktop: a reference, so that the pointer the callbacks
  // compare stays valid, and a running number that tells which notice is oldest.
  struct PageNotice {
    GObjectPtr<WebKitNotification> notification;
    std::uint64_t order;
  };

  // Builds the bar once, hidden, and puts it first in `page_area`, which must be a GtkBox.
  // show_question() later only changes its text, icon and visibility.
  void build_bar(GtkWidget* page_area) {
    install_bar_style();
    auto [bar, icon, label] = new_notice_bar("pellix-permission-bar", "dialog-question-symbolic");
    // Not the toolkit's mnemonics: those move the keyboard focus to the
    // button, away from the page. The keys are the bar's own, below.
    GtkWidget* deny = gtk_button_new_with_label(_("Deny"));
    GtkWidget* allow = gtk_button_new_with_label(_("Allow"));
    gtk_widget_set_tooltip_text(deny, "Alt+D");
    gtk_widget_set_tooltip_text(allow, "Alt+A");
    for (GtkWidget* button : {deny, allow}) {
      gtk_widget_set_valign(button, GTK_ALIGN_CENTER);
      // The page keeps the keyboard: a key meant for it never answers.
      gtk_widget_set_focus_on_click(button, FALSE);
      gtk_widget_set_can_focus(button, FALSE);
      gtk_box_append(GTK_BOX(bar), button);
    }
    g_signal_connect(deny, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<Impl*>(self)->answer(Answer::kDeny);
                     }),
                     this);
    g_signal_connect(allow, "clicked", G_CALLBACK(+[](GtkButton*, gpointer self) {
                       static_cast<Impl*>(self)->answer(Answer::kAllow);
                     }),
                     this);

    // Alt+A and Alt+D answer while the bar is up, wherever the focus is (the
    // page has it): taken before the page sees them, and only then.
    GtkEventController* keys = gtk_shortcut_controller_new();
    gtk_shortcut_controller_set_scope(GTK_SHORTCUT_CONTROLLER(keys), GTK_SHORTCUT_SCOPE_GLOBAL);
    gtk_event_controller_set_propagation_phase(keys, GTK_PHASE_CAPTURE);
    // The controller takes over the shortcut, and the shortcut its trigger and action, so nothing
    // is released here. The action holds `this` without owning it.
    auto add_key = [&](guint key, GtkShortcutFunc run) {
      gtk_shortcut_controller_add_shortcut(
          GTK_SHORTCUT_CONTROLLER(keys),
          gtk_shortcut_new(gtk_keyval_trigger_new(key, GDK_ALT_MASK),
                           gtk_callback_action_new(run, this, nullptr)));
    };
    add_key(
        GDK_KEY_a, +[](GtkWidget*, GVariant*, gpointer self) -> gboolean {
          return static_cast<Impl*>(self)->key_answer(Answer::kAllow);
        });
    add_key(
        GDK_KEY_d, +[](GtkWidget*, GVariant*, gpointer self) -> gboolean {
          return static_cast<Impl*>(self)->key_answer(Answer::kDeny);
        });
    gtk_widget_add_controller(bar, keys);

    gtk_widget_set_visible(bar, FALSE);
    gtk_box_prepend(GTK_BOX(page_area), bar);
    // Own references keep these widgets valid for later calls even when the window has already
    // taken its widget tree apart.
    m_bar = GObjectPtr<GtkWidget>::ref(bar);
    m_label = GObjectPtr<GtkWidget>::ref(label);
    m_icon = GObjectPtr<GtkWidget>::ref(icon);
    m_allow = GObjectPtr<GtkWidget>::ref(allow);
  }

  // Returns whether the key was used up. FALSE, with no question open or the bar hidden, lets
  // Alt+A or Alt+D go on to the page. Deny works from the first moment; only Allow has to wait for
  // its button to become sensitive.
  gboolean key_answer(Answer answer) {
    if (!m_questions.open() || !gtk_widget_get_visible(m_bar.get())) {
      return FALSE;
    }
    if (answer == Answer::kAllow && !gtk_widget_get_sensitive(m_allow.get())) {
      return TRUE;  // too soon: swallowed, so that it reaches neither Allow nor the page
    }
    // `this->` is needed: the parameter hides the method of the same name.
    this->answer(answer);
    return TRUE;
  }

  // The result points into m_origin and holds only until the next call, which overwrites that
  // string. decide() uses it up within one expression; a caller that wants to keep it must copy
  // it.
  std::optional<std::string_view> application_origin() {
    m_origin = m_app.application_origin();
    if (!m_origin) {
      return std::nullopt;
    }
    return std::string_view(*m_origin);
  }

  // The one place where a request, a state query, a notification or a waiting question is judged,
  // so that they agree. It reads the kept answers afresh each time, and an answer just remembered
  // counts at once.
  Decision decide(PermissionSet asked) {
    return decide_permission(m_committed_url, application_origin(), asked,
                             m_app.kept_permissions().answers());
  }

  // Answers the request now or takes a reference to it for later; there is no third way out,
  // because on_permission_request() has told WebKit that it is handled.
  void request(WebKitPermissionRequest* request) {
    if (WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request)) {
      // The names of cameras and microphones, for a page already allowed
      // to use one of them; never a question of its own.
      const bool allowed = decide({Permission::kCamera}) == Decision::kAllow ||
                           decide({Permission::kMicrophone}) == Decision::kAllow;
      allowed ? webkit_permission_request_allow(request) : webkit_permission_request_deny(request);
      return;
    }
    const auto asked = permissions_of(request);
    if (!asked) {
      webkit_permission_request_deny(request);
      return;
    }
    switch (decide(*asked)) {
      case Decision::kAllow:
        webkit_permission_request_allow(request);
        return;
      case Decision::kDeny:
        webkit_permission_request_deny(request);
        return;
      case Decision::kAsk:
        break;
    }
    // The id links the question queue, which knows only numbers, to the WebKit object in
    // m_requests. Ids are not reused within a view, so a late resolve() cannot hit another
    // request.
    const std::uint64_t id = m_next_request++;
    switch (m_questions.add(id, *asked)) {
      // A refused request never enters m_requests; it has to be denied here, since no later step
      // would find it.
      case PermissionQuestions::Placed::kRefused:
        webkit_permission_request_deny(request);
        return;
      case PermissionQuestions::Placed::kAskNow:
        m_requests.emplace(id, GObjectPtr<WebKitPermissionRequest>::ref(request));
        show_question();
        return;
      case PermissionQuestions::Placed::kQueued:
        m_requests.emplace(id, GObjectPtr<WebKitPermissionRequest>::ref(request));
        return;
    }
  }

  // Shows the next question, or hides the bar when none is left. Runs after a request that is to
  // be asked at once and after each answer.
  void show_question() {
    const auto asked = m_questions.next();
    if (!asked) {
      gtk_widget_set_visible(m_bar.get(), FALSE);
      return;
    }
    // Fixed when the question goes up, so the answer is stored for the site named in the bar.
    // Without a web origin it is empty, and answer() then settles the requests but remembers
    // nothing.
    m_question_origin = web_origin(m_committed_url).value_or("");
    gtk_label_set_text(GTK_LABEL(m_label.get()),
                       permission_question(site_label(m_committed_url), *asked).c_str());
    gtk_image_set_from_icon_name(GTK_IMAGE(m_icon.get()), icon_for(*asked));
    // The timer of the question before must go, or it would enable Allow too early: with a
    // question shown at 0 ms and the next at 700 ms, the old timer would fire at 1000 ms, only 300
    // ms into the new one. Restarted, Allow opens at 1700 ms.
    stop_allow_delay();
    gtk_widget_set_sensitive(m_allow.get(), FALSE);
    m_allow_delay = g_timeout_add_once(
        kAllowDelayMs,
        [](gpointer self) {
          auto* controller = static_cast<Impl*>(self);
          // A one-shot source is gone once it has run; with the id cleared, stop_allow_delay()
          // does not try to remove it a second time.
          controller->m_allow_delay = 0;
          gtk_widget_set_sensitive(controller->m_allow.get(), TRUE);
        },
        this);
    gtk_widget_set_visible(m_bar.get(), TRUE);
  }

  void stop_allow_delay() {
    if (m_allow_delay != 0) {
      g_source_remove(m_allow_delay);
      m_allow_delay = 0;
    }
  }

  // Closes the open question and does the rest in a fixed order: remember, answer its own
  // requests, settle the waiting ones, show what is left. A click with no question open does
  // nothing.
  void answer(Answer answer) {
    auto answered = m_questions.close_open();
    if (!answered) {
      return;
    }
    stop_allow_delay();
    if (!m_question_origin.empty()) {
      m_app.kept_permissions().remember(m_question_origin, answered->permissions, answer);
    }
    // Several requests can hang on one question; each gets the same answer.
    for (std::uint64_t id : answered->requests) {
      resolve(id, answer);
    }
    // Waiting questions are judged again with the new answer in place. If the person has just
    // allowed the camera and a waiting question now comes out as allowed, it is granted without
    // being shown; nullopt leaves a question in the queue.
    for (const auto& [id, settled] :
         m_questions.settle_waiting([this](PermissionSet asked) -> std::optional<Answer> {
           switch (decide(asked)) {
             case Decision::kAllow:
               return Answer::kAllow;
             case Decision::kDeny:
               return Answer::kDeny;
             case Decision::kAsk:
               break;
           }
           return std::nullopt;
         })) {
      resolve(id, settled);
    }
    show_question();
  }

  // Answers a kept request at most once: it leaves the map before WebKit hears of it, so a call
  // that comes back here for the same id finds nothing. The local reference keeps it alive until
  // the answer is given.
  void resolve(std::uint64_t id, Answer answer) {
    auto it = m_requests.find(id);
    if (it == m_requests.end()) {
      return;
    }
    GObjectPtr<WebKitPermissionRequest> request = std::move(it->second);
    m_requests.erase(it);
    answer == Answer::kAllow ? webkit_permission_request_allow(request.get())
                             : webkit_permission_request_deny(request.get());
  }

  // Tells a page how a request would turn out, without asking the person. A name that stands for
  // no known permission returns false, which leaves the query to WebKit.
  bool query(WebKitPermissionStateQuery* query) {
    const auto permission = permission_of_query(webkit_permission_state_query_get_name(query));
    if (!permission) {
      return false;
    }
    WebKitPermissionState state = WEBKIT_PERMISSION_STATE_DENIED;
    switch (decide({*permission})) {
      case Decision::kAllow:
        state = WEBKIT_PERMISSION_STATE_GRANTED;
        break;
      case Decision::kDeny:
        state = WEBKIT_PERMISSION_STATE_DENIED;
        break;
      case Decision::kAsk:
        state = WEBKIT_PERMISSION_STATE_PROMPT;
        break;
    }
    webkit_permission_state_query_finish(query, state);
    return true;
  }

  void show_notification(WebKitNotification* notification) {
    // The limit is consulted only for a page that is allowed to notify; attempts of other pages do
    // not count against it.
    if (decide({Permission::kNotifications}) != Decision::kAllow ||
        !m_limit.allow(NotificationLimit::Clock::now())) {
      // Dropped: the page hears that it closed.
      webkit_notification_close(notification);
      return;
    }
    GApplication* application = G_APPLICATION(m_app.gtk_application());
    // GApplication has a bus connection to give only once it is registered; before that the notice
    // is passed on with a null bus.
    GDBusConnection* bus = application != nullptr && g_application_get_is_registered(application)
                               ? g_application_get_dbus_connection(application)
                               : nullptr;
    const char* title = webkit_notification_get_title(notification);
    const char* body = webkit_notification_get_body(notification);
    DesktopNotice notice{
        notification_text(title != nullptr ? title : "", kMaxNotificationTitleBytes),
        notification_text(body != nullptr ? body : "", kMaxNotificationBodyBytes),
        {}};
    // Makes room before adding: with 32 notices kept, the one with the lowest order goes and the
    // new one becomes the 32nd. The map is sorted by handle, so age is read from `order`, not from
    // the position.
    while (m_notices.size() >= kMaxPageNotices) {
      auto oldest = m_notices.begin();
      for (auto it = m_notices.begin(); it != m_notices.end(); ++it) {
        if (it->second.order < oldest->second.order) {
          oldest = it;
        }
      }
      forget_notice(oldest);
    }
    const std::uint64_t handle = show_desktop_notice(
        bus, std::move(notice), [this, notification](std::string_view) { clicked(notification); },
        [this, notification]() { closed_on_desktop(notification); });
    // Handle 0 means that nothing was shown. The notification is closed, so that the page does not
    // take it for visible, and no entry is made.
    if (handle == 0) {
      webkit_notification_close(notification);
      return;
    }
    m_notices.emplace(
        handle, PageNotice{GObjectPtr<WebKitNotification>::ref(notification), m_next_order++});
    g_signal_connect(notification, "closed", G_CALLBACK(on_notification_closed), this);
  }

  // The callbacks know the notification but not its handle, hence the search by value;
  // kMaxPageNotices keeps it short. It compares pointers without following them, so it may be
  // asked about a notification already dropped.
  std::map<std::uint64_t, PageNotice>::iterator find_notice(WebKitNotification* notification) {
    for (auto it = m_notices.begin(); it != m_notices.end(); ++it) {
      if (it->second.notification.get() == notification) {
        return it;
      }
    }
    return m_notices.end();
  }

  // Drops a notice from this side: the handler is disconnected before the reference goes, and the
  // desktop notice is withdrawn while its handle can still be read. The iterator is invalid
  // afterwards.
  void forget_notice(std::map<std::uint64_t, PageNotice>::iterator it) {
    g_signal_handlers_disconnect_by_data(it->second.notification.get(), this);
    withdraw_desktop_notice(it->first);
    m_notices.erase(it);
  }

  // A click on the notification: the window comes forward and the page
  // hears the click.
  void clicked(WebKitNotification* notification) {
    if (find_notice(notification) == m_notices.end()) {
      return;
    }
    if (GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(m_view));
        root != nullptr && GTK_IS_WINDOW(root)) {
      gtk_window_present(GTK_WINDOW(root));
    }
    // The page's click handler may close the notification, which erases the entry and its
    // reference; this one keeps the object alive through the call.
    GObjectPtr<WebKitNotification> held = GObjectPtr<WebKitNotification>::ref(notification);
    webkit_notification_clicked(held.get());
  }

  // The person (or the desktop) closed it.
  void closed_on_desktop(WebKitNotification* notification) {
    auto it = find_notice(notification);
    if (it == m_notices.end()) {
      return;
    }
    // The reference moves out before the entry is erased, as the object is still needed for the
    // close. The handler is disconnected first, so that this close does not come back through
    // on_notification_closed(). Nothing is withdrawn: the desktop has already removed its notice.
    GObjectPtr<WebKitNotification> held = std::move(it->second.notification);
    g_signal_handlers_disconnect_by_data(held.get(), this);
    m_notices.erase(it);
    webkit_notification_close(held.get());
  }

  // The page closed it (or replaced it by one of the same tag).
  static void on_notification_closed(WebKitNotification* notification, gpointer self) {
    auto* controller = static_cast<Impl*>(self);
    auto it = controller->find_notice(notification);
    if (it != controller->m_notices.end()) {
      controller->forget_notice(it);
    }
  }

  static gboolean on_permission_request(WebKitWebView*, WebKitPermissionRequest* request,
                                        gpointer self) {
    // Pointer lock keeps WebKit's own handling: it needs a click, and
    // Escape always ends it.
    if (WEBKIT_IS_POINTER_LOCK_PERMISSION_REQUEST(request)) {
      return FALSE;
    }
    static_cast<Impl*>(self)->request(request);
    return TRUE;
  }

  static gboolean on_query_permission_state(WebKitWebView*, WebKitPermissionStateQuery* query,
                                            gpointer self) {
    return static_cast<Impl*>(self)->query(query) ? TRUE : FALSE;
  }

  static gboolean on_show_notification(WebKitWebView*, WebKitNotification* notification,
                                       gpointer self) {
    static_cast<Impl*>(self)->show_notification(notification);
    return TRUE;
  }

  GtkApp& m_app;
  WebKitWebView* m_view;
  GObjectPtr<GtkWidget> m_bar;
  GObjectPtr<GtkWidget> m_label;
  GObjectPtr<GtkWidget> m_icon;
  GObjectPtr<GtkWidget> m_allow;
  std::string m_committed_url;
  // Storage behind the view that application_origin() returns.
  std::optional<std::string> m_origin;
  // Holds ids and permissions only; the WebKit objects are in m_requests under the same ids, and
  // the two must be changed together.
  PermissionQuestions m_questions;
  std::string m_question_origin;
  std::map<std::uint64_t, GObjectPtr<WebKitPermissionRequest>> m_requests;
  std::uint64_t m_next_request = 1;
  // Source id of the running Allow timer, 0 when there is none.
  guint m_allow_delay = 0;
  NotificationLimit m_limit;
  std::map<std::uint64_t, PageNotice> m_notices;  // by desktop notice handle
  std::uint64_t m_next_order = 0;
};

KeptPermissions::KeptPermissions(const AppContext& context) {
  const auto& identity = context.config.identity;
  configure_desktop_notifications(identity.product_name, identity.identifier);
  // Without a configuration folder the shell starts with no kept answers, and m_file stays empty.
  if (auto folder = app_config_dir(identity.identifier)) {
    m_file = *folder / kSitePermissionsFileName;
    m_answers = read_site_permissions(m_file);
  }
  g_signal_connect(webkit_web_context_get_default(), "initialize-notification-permissions",
                   G_CALLBACK(on_initialize_notification_permissions), this);
}

KeptPermissions::~KeptPermissions() {
  // The default web context lives on after this object and would otherwise call into it.
  g_signal_handlers_disconnect_by_data(webkit_web_context_get_default(), this);
}

void KeptPermissions::remember(const std::string& origin, PermissionSet permissions,
                               Answer answer) {
  // Memory is updated before the file, since decide() reads the answers from memory: the new one
  // counts even while waiting questions are being settled.
  for (Permission p : kAllPermissions) {
    if (permissions.contains(p)) {
      m_answers.set(origin, p, answer);
    }
  }
  // When it cannot be written the answer still holds until the shell ends;
  // there is no one else to tell.
  (void)remember_site_permission(m_file, origin, permissions, answer);
}

// WebKit asks for this when a web process needs its starting notification permissions, so the list
// is built from the answers as they stand then. Origins without an answer about notifications are
// left out, neither allowed nor denied.
void KeptPermissions::on_initialize_notification_permissions(WebKitWebContext* context,
                                                             gpointer self) {
  GList* allowed = nullptr;
  GList* denied = nullptr;
  for (const auto& [origin, answers] : static_cast<KeptPermissions*>(self)->m_answers.origins()) {
    auto answer = answers.find(Permission::kNotifications);
    if (answer == answers.end()) {
      continue;
    }
    WebKitSecurityOrigin* security = webkit_security_origin_new_for_uri(origin.c_str());
    if (answer->second == Answer::kAllow) {
      allowed = g_list_prepend(allowed, security);
    } else {
      denied = g_list_prepend(denied, security);
    }
  }
  webkit_web_context_initialize_notification_permissions(context, allowed, denied);
  // WebKit does not take over the lists; the cells and the origins made above are both released
  // here.
  g_list_free_full(allowed, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
  g_list_free_full(denied, reinterpret_cast<GDestroyNotify>(webkit_security_origin_unref));
}

ViewPermissions::ViewPermissions(GtkApp& app, WebKitWebView* view, GtkWidget* page_area) {
  // Camera and microphone exist for pages only through the question above.
  webkit_settings_set_enable_media_stream(webkit_web_view_get_settings(view), TRUE);
  m_impl = std::make_unique<Impl>(app, view, page_area);
}

ViewPermissions::~ViewPermissions() = default;

void ViewPermissions::new_page() {
  m_impl->new_page();
}

}  // namespace pellix::browser::gtk
