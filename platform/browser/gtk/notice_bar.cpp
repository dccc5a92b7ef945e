/*
 * Builds the box and hands back borrowed pointers to its parts, valid while the bar holds them.
 */
#include "platform/browser/gtk/notice_bar.h"

namespace pellix::browser::gtk {

NoticeBar new_notice_bar(const char* css_class, const char* icon_name) {
  GtkWidget* bar = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 10);
  gtk_widget_add_css_class(bar, css_class);
  GtkWidget* icon = gtk_image_new_from_icon_name(icon_name);
  gtk_box_append(GTK_BOX(bar), icon);
  GtkWidget* label = gtk_label_new(nullptr);
  gtk_label_set_wrap(GTK_LABEL(label), TRUE);
  gtk_label_set_xalign(GTK_LABEL(label), 0.0F);
  // Takes the spare width, so buttons appended later sit at the far end.
  gtk_widget_set_hexpand(label, TRUE);
  gtk_box_append(GTK_BOX(bar), label);
  return {bar, icon, label};
}

}  // namespace pellix::browser::gtk
