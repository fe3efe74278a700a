#pragma once
// The global shortcut that opens the window picker: its status, the stop flag the exit
// sets, and the id of the thread that owns the hot key, shared between that thread and
// the registered state.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/lockable.h"

namespace shell {

inline constexpr std::string_view kShortcutAccelerator = "Ctrl+Alt+Space";
inline constexpr std::string_view kShortcutStateUnavailable = "Window shortcut state is unavailable";
inline constexpr const char* kShortcutThreadName = "window-picker-shortcut";

struct ShortcutStatus {
  bool supported = true;
  bool registered = false;
  std::string shortcut = std::string(kShortcutAccelerator);
  std::string error;  // empty when there is none
};

struct WindowPickerShortcut {
  std::shared_ptr<base::Lockable<ShortcutStatus>> status = std::make_shared<base::Lockable<ShortcutStatus>>();
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  // The owning thread's id; 0 until that thread has stored it.
  std::shared_ptr<std::atomic<std::uint64_t>> thread_id = std::make_shared<std::atomic<std::uint64_t>>(0);
};

// {supported, registered, shortcut, error}; a poisoned status answers registered false
// with "Window shortcut state is unavailable".
base::OrderedJson shortcut_status_json(WindowPickerShortcut& shortcut);

}  // namespace shell
