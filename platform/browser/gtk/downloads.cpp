#include "platform/browser/gtk/downloads.h"

#include <gtk/gtk.h>
#include <unistd.h>
#include <webkit/webkit.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/browser/addresses.h"
#include "platform/browser/download_files.h"
#include "platform/browser/download_names.h"
#include "platform/browser/gtk/desktop_launch.h"
#include "platform/browser/gtk/desktop_notifications.h"
#include "platform/browser/gtk/download_list.h"
#include "platform/browser/gtk/page_activity.h"
#include "platform/framework/gtk/app.h"
#include "platform/framework/gtk/web_data.h"
#include "platform/framework/paths.h"
#include "platform/system/glib_ptr.h"
#include "platform/text/i18n.h"

namespace pellix::browser::gtk {

using framework::app_state_dir;
using framework::download_dir;
using framework::gtk::GtkApp;
using framework::gtk::GtkWindowImpl;

namespace {

constexpr const char* kOpenFolderAction = "open-download-folder";

// How often, in received bytes, the free space is looked at again.
constexpr std::uint64_t kSpaceCheckInterval = 4ULL * 1024 * 1024;

// How long the question's accepting button stays insensitive once it shows:
// a click or key meant for the page just before cannot answer it.
constexpr guint kQuestionArmDelayMs = 1000;

// Where WebKit writes the data while it arrives: beside the destination, under
// its name plus this.
constexpr std::string_view kEngineSuffix = ".wkdownload";

std::filesystem::path download_folder() {
  // With no home folder there is none: the download then fails as for a
  // folder that cannot be made.
  return download_dir().value_or(std::filesystem::path());
}

}  // namespace

class DownloadJob {
 public:
  // The page activity of a view of one of the application's windows; none
  // once its window is gone.
  ViewActivity* activity_of(WebKitWebView* view) const {
    const GtkWindowImpl* window = view != nullptr ? m_app.window_for_view(view) : nullptr;
    ViewController* controller = window != nullptr ? window->controller() : nullptr;
    return controller != nullptr ? &controller->activity() : nullptr;
  }

  DownloadJob(GtkApp& app, DownloadManager& manager, WebKitDownload* download)
      : m_app(app), m_manager(manager), m_download(GObjectPtr<WebKitDownload>::ref(download)) {
    g_signal_connect(download, "decide-destination", G_CALLBACK(on_decide_destination), this);
    g_signal_connect(download, "received-data", G_CALLBACK(on_received_data), this);
    g_signal_connect(download, "created-destination", G_CALLBACK(on_created_destination), this);
    g_signal_connect(download, "failed", G_CALLBACK(on_failed), this);
    g_signal_connect(download, "finished", G_CALLBACK(on_finished), this);
  }
  ~DownloadJob() {
    g_signal_handlers_disconnect_by_data(m_download.get(), this);
    // A question still open when the application ends (one without a
    // window to go with).
    if (m_dialog != nullptr) {
      g_signal_handlers_disconnect_by_data(m_dialog, this);
      gtk_window_destroy(m_dialog);
      m_dialog = nullptr;
    }
    answered(DownloadAnswer::kWithdrawn);
    if (m_arm_timer != 0) {
      g_source_remove(m_arm_timer);
    }
  }

 private:
  static gboolean on_decide_destination(WebKitDownload*, gchar* suggested, gpointer self) {
    static_cast<DownloadJob*>(self)->decide(suggested != nullptr ? suggested : "");
    return TRUE;  // decided here, now or once the user has answered
  }
  // WebKit replaces the empty file at the destination with one of its own
  // (a new file by that name): the record must know the one that is there.
  static void on_created_destination(WebKitDownload*, gchar*, gpointer self) {
    auto* job = static_cast<DownloadJob*>(self);
    if (job->m_manager.ledger() != nullptr && !job->m_partial.empty()) {
      (void)job->m_manager.ledger()->record_identity(job->m_partial);
    }
  }
  static void on_received_data(WebKitDownload*, guint64 length, gpointer self) {
    static_cast<DownloadJob*>(self)->received(length);
  }
  static void on_failed(WebKitDownload*, GError* error, gpointer self) {
    auto* job = static_cast<DownloadJob*>(self);
    if (job->m_failure.empty() && !job->m_refused && !job->m_cancelled) {
      job->m_failure = error != nullptr ? error->message : "unknown error";
    }
    job->m_failed = true;
  }
  // Comes after "failed" too; this is where a job ends either way.
  static void on_finished(WebKitDownload*, gpointer self) {
    auto* job = static_cast<DownloadJob*>(self);
    job->finish();
    job->m_manager.job_done(job);
  }

  const char* request_uri() const {
    return webkit_uri_request_get_uri(webkit_download_get_request(m_download.get()));
  }

  void decide(const std::string& suggested) {
    m_name = safe_download_name(suggested);
    m_folder = download_folder();
    if (auto ready = ensure_download_folder(m_folder); !ready) {
      stop(ready.error());
      return;
    }
    // What a launch that did not live to finish left behind.
    if (m_manager.ledger() != nullptr) {
      m_manager.ledger()->remove_leftovers({kEngineSuffix});
    }
    if (WebKitURIResponse* response = webkit_download_get_response(m_download.get())) {
      m_expected = webkit_uri_response_get_content_length(response);
    }
    if (!enough_space(m_expected)) {
      return;
    }
    WebKitWebView* view = webkit_download_get_web_view(m_download.get());
    const char* uri = request_uri();
    if (ViewActivity* activity = activity_of(view);
        activity != nullptr && activity->take_user_download(uri != nullptr ? uri : "")) {
      start();
      return;
    }
    ask(view);
  }

  // A download the user did not start by a press on the page: asked first,
  // naming the file and the site, as browsers do for automatic downloads.
  void ask(WebKitWebView* view) {
    ViewActivity* activity = activity_of(view);
    if (activity != nullptr && activity->unasked_download() == UnaskedDownload::kRefuse) {
      refuse();
      return;
    }
    if (activity != nullptr) {
      m_asking_page = activity->record();
    }
    GtkWindow* parent = nullptr;
    if (view != nullptr) {
      if (const GtkWindowImpl* window = m_app.window_for_view(view)) {
        parent = window->gtk_window();
      }
    }
    const char* page = view != nullptr ? webkit_web_view_get_uri(view) : nullptr;
    std::string site = site_of(page != nullptr ? page : "");
    const char* request = request_uri();
    const std::string from = site_of(request != nullptr ? request : "");
    if (site.empty()) {
      site = from;
    }
    // Not modal: the window's close button, its File menu and Quit go on
    // working while the question is open, and closing counts as a no.
    GtkWidget* dialog =
        gtk_message_dialog_new(parent, GTK_DIALOG_DESTROY_WITH_PARENT, GTK_MESSAGE_QUESTION,
                               GTK_BUTTONS_NONE, _("Download “%s”?"), m_name.c_str());
    std::string detail;
    if (site.empty()) {
      detail =
          _("A page wants to save this file in your download folder. Only allow it if you "
            "expected a download.");
    } else if (!from.empty() && from != site) {
      detail = text::fill(_("{0} wants to save this file in your download folder (from {1}). Only "
                            "allow it if you expected a download."),
                          {site, from});
    } else {
      detail = text::fill(_("{0} wants to save this file in your download folder. Only allow it if "
                            "you expected a download."),
                          {site});
    }
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", detail.c_str());
    gtk_window_set_title(GTK_WINDOW(dialog), _("Allow download?"));
    // The application's shortcuts (Quit) work in it as in the window.
    gtk_window_set_application(GTK_WINDOW(dialog), m_app.gtk_application());
    GtkWidget* refuse_button =
        gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Cancel"), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), _("_Download"), GTK_RESPONSE_ACCEPT);
    // The refusal is the answer of Enter and has the focus; Download cannot
    // be pressed until the question has been on screen for a moment.
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
    gtk_dialog_set_response_sensitive(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT, FALSE);
    gtk_window_set_default_widget(GTK_WINDOW(dialog), refuse_button);
    gtk_window_set_focus(GTK_WINDOW(dialog), refuse_button);
    g_signal_connect(dialog, "response", G_CALLBACK(on_answer), this);
    g_signal_connect(dialog, "destroy", G_CALLBACK(on_dialog_destroyed), this);
    g_signal_connect(dialog, "map", G_CALLBACK(on_question_shown), this);
    m_dialog = GTK_WINDOW(dialog);
    gtk_window_present(m_dialog);
  }

  // The accepting button comes alive a moment after the question is seen.
  static void on_question_shown(GtkWidget*, gpointer self) {
    auto* job = static_cast<DownloadJob*>(self);
    if (job->m_arm_timer != 0) {
      return;
    }
    job->m_arm_timer = g_timeout_add_once(
        kQuestionArmDelayMs,
        [](gpointer self) {
          auto* job = static_cast<DownloadJob*>(self);
          job->m_arm_timer = 0;
          if (job->m_dialog != nullptr) {
            gtk_dialog_set_response_sensitive(GTK_DIALOG(job->m_dialog), GTK_RESPONSE_ACCEPT, TRUE);
          }
        },
        self);
  }

  void answered(DownloadAnswer answer) {
    // The window may have gone meanwhile, with its view's record.
    if (auto page = m_asking_page.lock()) {
      page->question_answered(answer);
    }
    m_asking_page.reset();
  }

  static void on_answer(GtkDialog* dialog, int response, gpointer self) {
    auto* job = static_cast<DownloadJob*>(self);
    g_signal_handlers_disconnect_by_data(dialog, self);
    gtk_window_destroy(GTK_WINDOW(dialog));
    job->m_dialog = nullptr;
    if (response == GTK_RESPONSE_ACCEPT) {
      job->answered(DownloadAnswer::kAllowed);
      job->start();
    } else {
      job->answered(DownloadAnswer::kRefused);
      job->refuse();
    }
  }

  // The dialog went with its window before the user answered.
  static void on_dialog_destroyed(GtkWidget* dialog, gpointer self) {
    auto* job = static_cast<DownloadJob*>(self);
    g_signal_handlers_disconnect_by_data(dialog, self);
    job->m_dialog = nullptr;
    job->answered(DownloadAnswer::kRefused);
    job->refuse();
  }

  void start() {
    auto partial = create_partial_file(m_folder, m_name, m_manager.ledger());
    if (!partial) {
      stop(partial.error());
      return;
    }
    m_partial = partial->path();
    m_partial_file.emplace(std::move(*partial));
    m_manager.partial_files().add(m_partial);
    // The file at the destination is the empty one just made for this
    // download; WebKit may write over it, and over nothing else.
    webkit_download_set_allow_overwrite(m_download.get(), TRUE);
    webkit_download_set_destination(m_download.get(), m_partial.c_str());
    m_entry.emplace(m_manager.list(), m_name, [this] {
      m_cancelled = true;
      webkit_download_cancel(m_download.get());
    });
    m_entry->progress(0, m_expected);
  }

  void received(guint64 length) {
    m_received += length;
    if (m_entry) {
      m_entry->progress(m_received, m_expected);
    }
    if (m_received - m_checked_at < kSpaceCheckInterval) {
      return;
    }
    m_checked_at = m_received;
    const std::uint64_t still = m_expected > m_received ? m_expected - m_received : 0;
    enough_space(still);
  }

  // Stops the download when writing `still_to_write` more bytes would leave
  // less than the margin free. A download of unknown length is checked as
  // it grows.
  bool enough_space(std::uint64_t still_to_write) {
    auto available = available_space(m_folder);
    if (available && !leaves_free_space_margin(*available, still_to_write)) {
      stop(not_enough_space_text(m_name));
      return false;
    }
    return true;
  }

  void stop(std::string reason) {
    if (m_failure.empty()) {
      m_failure = std::move(reason);
    }
    webkit_download_cancel(m_download.get());
  }

  void refuse() {
    m_refused = true;
    webkit_download_cancel(m_download.get());
  }

  void finish() {
    if (m_dialog != nullptr) {
      g_signal_handlers_disconnect_by_data(m_dialog, this);
      gtk_window_destroy(m_dialog);
      m_dialog = nullptr;
      answered(DownloadAnswer::kWithdrawn);
    }
    if (!m_failed && !m_partial.empty()) {
      auto published = publish_download(m_partial, m_folder, m_name);
      if (published) {
        m_manager.partial_files().forget(m_partial);
        if (m_entry) {
          m_entry->saved(*published);
        }
        notify_saved(*published);
        return;
      }
      m_failure = published.error();
    }
    if (!m_partial.empty()) {
      m_manager.partial_files().remove(m_partial);
    }
    const std::string reason =
        m_failure.empty() ? std::string(_("the download was cancelled")) : m_failure;
    if (m_entry) {
      if (m_cancelled && m_failure.empty()) {
        m_entry->cancelled();
      } else {
        m_entry->failed(reason);
      }
    }
    // Nothing to announce for a download the person refused or cancelled.
    if (!m_refused && !(m_cancelled && m_failure.empty())) {
      notify_failed(reason);
    }
  }

  void notify(const std::string& title, const std::string& body) {
    GApplication* application = G_APPLICATION(m_app.gtk_application());
    if (application == nullptr || !g_application_get_is_registered(application)) {
      return;
    }
    // One notification per download; a later one does not replace it.
    DesktopNotice notice{title, body, {{kOpenFolderAction, _("Open Folder")}}};
    GObjectPtr<GApplication> held = GObjectPtr<GApplication>::ref(application);
    show_desktop_notice(
        g_application_get_dbus_connection(application), std::move(notice),
        [held = std::make_shared<GObjectPtr<GApplication>>(std::move(held))](std::string_view) {
          g_action_group_activate_action(G_ACTION_GROUP(held->get()), kOpenFolderAction, nullptr);
        });
  }

  void notify_saved(const std::filesystem::path& path) {
    notify(_("Download complete"),
           text::fill(_("“{0}” was saved in {1}."), {path.filename().string(), m_folder.string()}));
  }

  void notify_failed(const std::string& reason) {
    notify(_("Download failed"), text::fill(_("“{0}” was not saved: {1}"), {m_name, reason}));
  }

  GtkApp& m_app;
  DownloadManager& m_manager;
  GObjectPtr<WebKitDownload> m_download;
  std::string m_name;
  std::filesystem::path m_folder;
  std::filesystem::path m_partial;
  std::optional<PartialFile> m_partial_file;
  std::uint64_t m_expected = 0;
  std::uint64_t m_received = 0;
  std::uint64_t m_checked_at = 0;
  std::string m_failure;
  bool m_failed = false;
  bool m_refused = false;
  bool m_cancelled = false;
  GtkWindow* m_dialog = nullptr;
  // The record of the page that asked, while the question is open.
  std::weak_ptr<PageActivity> m_asking_page;
  guint m_arm_timer = 0;
  std::optional<DownloadListEntry> m_entry;
};

namespace {

// Opens the download folder in the desktop's file manager. It takes no
// parameter: whoever activates the action, only that folder is opened.
void on_open_folder(GSimpleAction*, GVariant*, gpointer) {
  const std::filesystem::path folder = download_folder();
  if (!ensure_download_folder(folder)) {
    return;
  }
  GCharPtr uri(g_filename_to_uri(folder.c_str(), nullptr, nullptr));
  if (uri.get() != nullptr) {
    launch_default_handler(uri.get());
  }
}

}  // namespace

PartialFiles::~PartialFiles() {
  for (const auto& path : m_paths) {
    ::unlink(path.c_str());
    ::unlink((path.string() + std::string(kEngineSuffix)).c_str());
    if (m_ledger != nullptr) {
      m_ledger->forget(path);
    }
  }
}

void PartialFiles::remove(const std::filesystem::path& path) {
  ::unlink(path.c_str());
  ::unlink((path.string() + std::string(kEngineSuffix)).c_str());
  forget(path);
}

void PartialFiles::forget(const std::filesystem::path& path) {
  m_paths.erase(path);
  if (m_ledger != nullptr) {
    m_ledger->forget(path);
  }
}

namespace {

// The record in the state folder; none when the folder is unknown.
std::unique_ptr<DownloadLedger> ledger_for(const GtkApp& app) {
  auto folder = app_state_dir(app.context().config.identity.identifier);
  return folder ? std::make_unique<DownloadLedger>(*folder / "partial-downloads.json") : nullptr;
}

}  // namespace

DownloadManager::DownloadManager(GtkApp& app)
    : m_app(app),
      m_session(GObjectPtr<WebKitNetworkSession>::ref(app.network_session())),
      m_ledger(ledger_for(app)),
      m_partial_files(m_ledger.get()) {
  if (m_ledger) {
    // What an earlier launch that did not live to finish left behind.
    m_ledger->remove_leftovers({kEngineSuffix});
  }
  g_signal_connect(m_session.get(), "download-started", G_CALLBACK(on_download_started), this);
  auto action = GObjectPtr<GSimpleAction>::adopt(g_simple_action_new(kOpenFolderAction, nullptr));
  g_signal_connect(action.get(), "activate", G_CALLBACK(on_open_folder), nullptr);
  g_action_map_add_action(G_ACTION_MAP(app.gtk_application()), G_ACTION(action.get()));
}

DownloadManager::~DownloadManager() {
  g_signal_handlers_disconnect_by_data(m_session.get(), this);
  // The jobs still under way go first; their temporary files then go with
  // the record of them.
  m_jobs.clear();
}

void DownloadManager::on_download_started(WebKitNetworkSession*, WebKitDownload* download,
                                          gpointer self) {
  auto* manager = static_cast<DownloadManager*>(self);
  manager->m_jobs.push_back(std::make_unique<DownloadJob>(manager->m_app, *manager, download));
}

void DownloadManager::job_done(DownloadJob* job) {
  std::erase_if(m_jobs,
                [job](const std::unique_ptr<DownloadJob>& held) { return held.get() == job; });
}

}  // namespace pellix::browser::gtk
