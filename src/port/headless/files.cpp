// Headless file dialogs and associations: the save dialog answers with the scripted
// choice on the loop, as the desktop's dialog answers later; the association is recorded.
#include "port/file_association.h"
#include "port/headless/desktop.h"
#include "port/save_dialog.h"

namespace port {

using headless::desktop;
using headless::Desktop;

// Must be called on the loop's thread: elsewhere the violation is recorded and `done` is not
// called.
void show_save_dialog(WindowId owner, const SaveDialogOptions& options,
                      std::function<void(std::optional<std::filesystem::path>)> done) {
  std::optional<std::filesystem::path> choice;
  {
    Desktop& d = desktop();
    std::lock_guard<std::mutex> lock(d.mutex);
    if (auto violation = headless::ui_thread_violation_locked(d, "show_save_dialog")) return;
    std::string folder = options.start_folder ? options.start_folder->string() : "-";
    headless::record_locked(d, "show_save_dialog " + std::to_string(owner) + " " + options.title + " " +
                                   options.file_name + " " + folder);
    // A scripted failure leaves `choice` empty, so to `done` it looks the same as a cancel by the
    // user.
    if (!headless::scripted_failure_locked(d, "show_save_dialog")) choice = d.script.save_dialog_choice;
  }
  // Queued once the block above has released the lock, because queue_task takes the same mutex.
  // `done` runs in a later loop turn, after this function has returned.
  headless::queue_task([done = std::move(done), choice] { done(choice); });
}

base::Result<void> register_file_association(const FileAssociation& association) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  // A scripted failure returns before the record, so a line in the effects means the call
  // succeeded.
  if (auto failure = headless::scripted_failure_locked(d, "register_file_association")) return base::fail(*failure);
  headless::record_locked(d, "register_file_association " + association.id + " " + association.executable.string());
  return base::ok();
}

}  // namespace port
