#include "platform/browser/gtk/page_activity.h"

#include "platform/browser/gtk/download_list.h"
#include "platform/system/glib_ptr.h"

namespace pellix::browser::gtk {
namespace {

constexpr const char* kKey = "pellix-page-activity";

// The neutral record, and the prints of the person's still being run: their
// script runs, and its print request arrives, before the evaluation returns.
struct ViewActivity {
  PageActivity page;
  int person_prints = 0;
};

ViewActivity* view_activity_of(WebKitWebView* view) {
  return view != nullptr ? static_cast<ViewActivity*>(g_object_get_data(G_OBJECT(view), kKey))
                         : nullptr;
}

PageActivity* activity_of(WebKitWebView* view) {
  ViewActivity* activity = view_activity_of(view);
  return activity != nullptr ? &activity->page : nullptr;
}

gboolean on_input(GtkEventControllerLegacy*, GdkEvent* event, gpointer data) {
  switch (gdk_event_get_event_type(event)) {
    case GDK_BUTTON_PRESS:
    case GDK_KEY_PRESS:
    case GDK_TOUCH_BEGIN:
      static_cast<ViewActivity*>(data)->page.user_input();
      break;
    default:
      break;
  }
  return FALSE;  // only watching: the page gets every event as before
}

void on_load_changed(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
  if (event == WEBKIT_LOAD_COMMITTED) {
    if (PageActivity* activity = activity_of(view)) {
      activity->new_page();
      show_blocked_downloads(view, activity->blocked_downloads());
    }
  }
}

// Returning TRUE marks the request handled: no dialog.
gboolean on_print(WebKitWebView* view, WebKitPrintOperation*, gpointer) {
  ViewActivity* activity = view_activity_of(view);
  if (activity == nullptr) {
    return FALSE;
  }
  const PrintRequester requester =
      activity->person_prints > 0 ? PrintRequester::kPerson : PrintRequester::kPage;
  return !activity->page.allow_print(requester);
}

// Workaround: WebKitGTK 2.50 destroys its print dialog twice when the dialog
// is closed rather than answered (by the window manager's close button or by
// Escape): once on the "delete" answer GTK gives for a close, and once more
// when it is done printing, by then on a window that is gone (a GTK critical).
// A close of a print dialog is turned into its Cancel button, the answer
// WebKit handles soundly. No upstream report is known to us; remove this once
// a closed print dialog no longer raises the critical.
gboolean on_print_dialog_close(GtkWindow* dialog, gpointer) {
  G_GNUC_BEGIN_IGNORE_DEPRECATIONS
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  G_GNUC_END_IGNORE_DEPRECATIONS
  return TRUE;  // the answer closes it
}

void on_toplevels_changed(GListModel* toplevels, guint position, guint, guint added, gpointer) {
  // Looked up each time: the type exists only once a print dialog was made.
  const GType print_dialog = g_type_from_name("GtkPrintUnixDialog");
  if (print_dialog == 0) {
    return;
  }
  for (guint i = position; i < position + added; ++i) {
    auto item = GObjectPtr<GObject>::adopt(G_OBJECT(g_list_model_get_item(toplevels, i)));
    if (item && G_TYPE_CHECK_INSTANCE_TYPE(item.get(), print_dialog)) {
      g_signal_connect(item.get(), "close-request", G_CALLBACK(on_print_dialog_close), nullptr);
    }
  }
}

void watch_print_dialogs() {
  static bool watching = false;
  if (!watching) {
    watching = true;
    g_signal_connect(gtk_window_get_toplevels(), "items-changed", G_CALLBACK(on_toplevels_changed),
                     nullptr);
  }
}

}  // namespace

void track_page_activity(WebKitWebView* view) {
  watch_print_dialogs();
  auto* activity = new ViewActivity();
  g_object_set_data_full(G_OBJECT(view), kKey, activity,
                         [](gpointer data) { delete static_cast<ViewActivity*>(data); });
  // In the capture phase the controller sees presses before the page does,
  // and lets them through.
  GtkEventController* input = gtk_event_controller_legacy_new();
  gtk_event_controller_set_propagation_phase(input, GTK_PHASE_CAPTURE);
  g_signal_connect(input, "event", G_CALLBACK(on_input), activity);
  gtk_widget_add_controller(GTK_WIDGET(view), input);
  g_signal_connect(view, "load-changed", G_CALLBACK(on_load_changed), nullptr);
  g_signal_connect(view, "print", G_CALLBACK(on_print), nullptr);
}

void note_policy_decision(WebKitWebView* view, WebKitPolicyDecision* decision,
                          WebKitPolicyDecisionType type) {
  PageActivity* activity = activity_of(view);
  if (activity == nullptr) {
    return;
  }
  if (type == WEBKIT_POLICY_DECISION_TYPE_RESPONSE) {
    auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
    if (!webkit_response_policy_decision_is_main_frame_main_resource(response)) {
      const char* uri =
          webkit_uri_request_get_uri(webkit_response_policy_decision_get_request(response));
      activity->frame_response(uri != nullptr ? uri : "");
    }
    return;
  }
  WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
      WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  activity->navigation(uri != nullptr ? uri : "",
                       webkit_navigation_action_is_user_gesture(action) != FALSE);
}

bool take_user_download(WebKitWebView* view, const std::string& uri) {
  PageActivity* activity = activity_of(view);
  return activity != nullptr && activity->take_user_download(uri);
}

UnaskedDownload unasked_download(WebKitWebView* view) {
  PageActivity* activity = activity_of(view);
  if (activity == nullptr) {
    return UnaskedDownload::kAsk;
  }
  const UnaskedDownload decision = activity->unasked_download();
  if (decision == UnaskedDownload::kRefuse) {
    show_blocked_downloads(view, activity->blocked_downloads());
  }
  return decision;
}

void question_answered(WebKitWebView* view, DownloadAnswer answer) {
  if (PageActivity* activity = activity_of(view)) {
    activity->question_answered(answer);
  }
}

void note_person_navigation(WebKitWebView* view) {
  if (PageActivity* activity = activity_of(view)) {
    activity->person_navigation();
  }
}

void print_for_person(WebKitWebView* view) {
  ViewActivity* activity = view_activity_of(view);
  if (activity == nullptr) {
    return;
  }
  ++activity->person_prints;
  static constexpr const char kScript[] = "window.print()";
  webkit_web_view_evaluate_javascript(
      view, kScript, -1, nullptr, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer) {
        auto* view = WEBKIT_WEB_VIEW(source);
        GErrorPtr error;
        if (JSCValue* value =
                webkit_web_view_evaluate_javascript_finish(view, result, error.out())) {
          g_object_unref(value);
        } else {
          g_debug("the page's print function did not run: %s",
                  error ? error->message : "no reason given");
        }
        if (ViewActivity* activity = view_activity_of(view); activity != nullptr) {
          --activity->person_prints;
        }
      },
      nullptr);
}

}  // namespace pellix::browser::gtk
