// The save dialog through GtkFileChooserNative: the desktop's own dialog where a portal
// provides one, GTK's file chooser otherwise. It runs without holding the loop and
// answers from its "response" signal.
#include <gtk/gtk.h>

#include <memory>

#include "port/linux/window_registry.h"
#include "port/save_dialog.h"

namespace port {
namespace {

using Done = std::function<void(std::optional<std::filesystem::path>)>;

void on_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  // Takes back the callback allocated in show_save_dialog, so it is freed on return whatever the
  // response was.
  std::unique_ptr<Done> done(static_cast<Done*>(data));
  std::optional<std::filesystem::path> chosen;
  // Cancelling or closing the dialog leaves the path empty, which is how the callback learns that
  // nothing was chosen.
  if (response == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = std::filesystem::path(name);
      g_free(name);
    }
  }
  gtk_native_dialog_destroy(dialog);
  // Destroying the native dialog does not drop the reference its creation gave us, so this
  // releases it. Both happen before the callback runs, with the path already copied out.
  g_object_unref(dialog);
  (*done)(std::move(chosen));
}

}  // namespace

void show_save_dialog(WindowId owner, const SaveDialogOptions& options, Done done) {
  GtkWindow* parent = nullptr;
  if (owner != 0) {
    // An owner that is no longer registered is treated like owner 0: the dialog opens without a
    // parent and is not modal.
    if (auto* window = linux_port::find_window(owner)) parent = GTK_WINDOW(window->window);
  }
  GtkFileChooserNative* dialog = gtk_file_chooser_native_new(options.title.c_str(), parent,
                                                             GTK_FILE_CHOOSER_ACTION_SAVE, "_Save", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), parent != nullptr);
  gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  gtk_file_chooser_set_local_only(chooser, TRUE);
  if (options.start_folder) gtk_file_chooser_set_current_folder(chooser, options.start_folder->c_str());
  gtk_file_chooser_set_current_name(chooser, options.file_name.c_str());
  // This function returns while the dialog is still open, so the callback moves to the heap and
  // on_response becomes its owner.
  g_signal_connect(dialog, "response", G_CALLBACK(on_response), new Done(std::move(done)));
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

}  // namespace port
