#pragma once
// Toast notifications of the desktop: a toast shown under the program's notifier, and the
// user's activations of it handed back.
//
// Threads: show_toast may be called from any thread and returns once the desktop has the
// toast (or refused it). Activations arrive later on a thread of the desktop's choosing.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"

namespace port {

struct ToastButton {
  std::string id;     // handed back when the button is pressed
  std::string label;  // shown
};

struct Toast {
  std::string notifier_id;  // the application identifier the toast is shown under
  std::string document;     // the whole toast as the system's toast XML
  std::string tag;          // replaces an earlier toast of the same tag and group
  std::string group;
  // What the document says, for desktops that build their own toast.
  std::string title;
  std::string body;  // empty: the title line alone
  std::vector<ToastButton> buttons;
  std::optional<std::string> launch_uri;  // what a click on the body opens
};

// Called for each activation with its arguments: a button's id, or for a click on the
// body the toast's launch URI (the empty text when it has none).
using ToastActivated = std::function<void(const std::string& arguments)>;

// True when the desktop itself opens a toast's launch URI on a click on its body; false
// when that click is handed to `activated` like any other.
bool desktop_opens_toast_launch();

// Shows the toast; `activated` lives as long as the desktop keeps the toast.
base::Result<void> show_toast(const Toast& toast, ToastActivated activated);

}  // namespace port
