#pragma once
// A toast's clicks: a button press or a click on the body becomes a record and an event
// for the dashboard.
#include <functional>
#include <optional>
#include <string>

#include "base/json.h"
#include "framework/app.h"
#include "notifications/note_request.h"

namespace notifications {

inline constexpr const char* kOpenEvent = "notify://open";
inline constexpr const char* kActionEvent = "notify://action";
inline constexpr const char* kClickedRecord = "notify.clicked";
inline constexpr const char* kFailedRecord = "notify.failed";
// The dashboard's window, the one target of the click events.
inline constexpr const char* kDashboardLabel = "main";

// What the shell lends a toast for its clicks.
struct NoteHooks {
  // Brings the main window forward (any thread).
  std::function<void()> show_main_window;
  // Takes a launch URI as the shell takes a link from the desktop (any thread).
  std::function<void(const std::string& uri)> open_link;
};

// Everything a toast's clicks need, fixed when the toast is shown.
struct ToastActivation {
  framework::App app;
  NoteRequest note;
  bool has_launch = false;
  // Set when the desktop does not open the launch URI itself: the body click hands it
  // to the shell's link handling instead.
  std::optional<std::string> launch_to_hand_over;
  NoteHooks hooks;
};

// {tag, route, action, data}, in that order; `action` null for a click on the body.
base::OrderedJson note_click(const NoteRequest& note, const std::optional<std::string>& action);

// One activation with its arguments: a button's id is a press (`notify://action`);
// anything else is a body click (`notify://open`, main window forward), except on a toast
// with a launch URI, whose body click belongs to the link.
void on_toast_activated(const ToastActivation& context, const std::string& arguments);

}  // namespace notifications
