/*
 * Checks a notification request on the caller's thread, then shows it on a detached one. A bad
 * note is therefore refused to the caller with its reason, while a toast the desktop refuses
 * leaves only a record.
 */
#include "notifications/desktop_notify.h"

#include <cerrno>
#include <memory>
#include <system_error>

#include "base/thread.h"
#include "diagnostics/writer.h"
#include "notifications/toast_content.h"
#include "port/toast.h"

namespace notifications {

base::Result<void> desktop_notify(const framework::App& app, bool notifications_on, NoteRequest note, NoteHooks hooks) {
  if (!notifications_on) return base::ok();
  auto checked = validate_note(std::move(note));
  if (!checked) return base::fail(checked.error());
  bool started = false;
  // The thread is detached and may outlive this call, so it owns copies of all it uses. The lambda
  // is mutable because a const capture could not be moved from.
  base::spawn_thread(
      kNotificationThread,
      [app, note = std::move(*checked), hooks = std::move(hooks)]() mutable {
        show_toast(app, std::move(note), std::move(hooks));
      },
      0, &started)
      .detach();
  // The system refuses a thread only for want of resources.
  if (!started)
    return base::fail(std::system_category().message(EAGAIN) + " (os error " + std::to_string(EAGAIN) + ")");
  return base::ok();
}

void show_toast(const framework::App& app, NoteRequest note, NoteHooks hooks) {
  // Empty when the route holds white space; the toast then has no link, and a click on its body is
  // handled in the program.
  std::optional<std::string> launch = toast_launch_uri(note.route);
  port::Toast toast;
  toast.notifier_id = framework::app_info(app).identifier;
  toast.document = toast_xml(note, launch);
  toast.tag = toast_tag(note.tag);
  toast.group = std::string(kToastGroup);
  toast.title = note.title;
  toast.body = note.body;
  for (const auto& action : note.actions) toast.buttons.push_back({action.id, action.label});
  toast.launch_uri = launch;

  // Built last because it moves the note the toast was filled from. has_launch stays true even
  // where the desktop opens the link itself, so the click handler can leave that click alone.
  auto context = std::make_shared<const ToastActivation>(
      ToastActivation{app, std::move(note), launch.has_value(),
                      port::desktop_opens_toast_launch() ? std::nullopt : launch, std::move(hooks)});
  auto shown =
      port::show_toast(toast, [context](const std::string& arguments) { on_toast_activated(*context, arguments); });
  if (!shown) diagnostics::record(kFailedRecord, {{"code", "show"}});
}

}  // namespace notifications
