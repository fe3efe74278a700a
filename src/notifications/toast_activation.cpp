/*
 * Sorts a toast's clicks into button presses, body clicks that belong to a link and plain body
 * clicks. on_toast_activated matches the arguments against the note's button ids; presses and
 * plain body clicks are recorded and sent to the dashboard with the payload note_click builds.
 */
#include "notifications/toast_activation.h"

#include "diagnostics/writer.h"
#include "framework/events.h"

namespace notifications {

base::OrderedJson note_click(const NoteRequest& note, const std::optional<std::string>& action) {
  base::OrderedJson click = base::OrderedJson::object();
  click["tag"] = note.tag;
  click["route"] = note.route;
  click["action"] = action ? base::OrderedJson(*action) : base::OrderedJson(nullptr);
  base::OrderedJson data = base::OrderedJson::object();
  for (const auto& [key, value] : note.data.items()) data[key] = value;  // already in byte order
  click["data"] = std::move(data);
  return click;
}

void on_toast_activated(const ToastActivation& context, const std::string& arguments) {
  std::optional<std::string> pressed;
  for (const auto& action : context.note.actions) {
    if (action.id == arguments) {
      pressed = action.id;
      break;
    }
  }
  // Returns before the record and the event, so a link click produces neither here. With
  // launch_to_hand_over empty, the desktop opens the link and nothing is left to do.
  if (!pressed && context.has_launch) {
    if (context.launch_to_hand_over && context.hooks.open_link) context.hooks.open_link(*context.launch_to_hand_over);
    return;
  }
  base::OrderedJson click = note_click(context.note, pressed);
  // Not "kind": the journal's envelope owns that key and would drop the field.
  diagnostics::record(kClickedRecord, {{"click_kind", pressed ? "action" : "open"}});
  if (pressed) {
    (void)framework::emit_ordered_to(context.app, kDashboardLabel, kActionEvent, click);
    return;
  }
  // The window is brought forward before the event is sent.
  if (context.hooks.show_main_window) context.hooks.show_main_window();
  (void)framework::emit_ordered_to(context.app, kDashboardLabel, kOpenEvent, click);
}

}  // namespace notifications
