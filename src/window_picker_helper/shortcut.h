#pragma once
// The global shortcut Ctrl+Alt+Space that opens the window picker: its status, the stop
// flag and the id of the queue of the thread "window-picker-shortcut" that owns the key,
// each shared between the registered state and that thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/lockable.h"
#include "framework/app.h"

namespace window_picker {

inline constexpr std::string_view kShortcutAccelerator = "Ctrl+Alt+Space";
inline constexpr std::string_view kShortcutStateUnavailable = "Window shortcut state is unavailable";
inline constexpr const char* kShortcutThreadName = "window-picker-shortcut";
inline constexpr int kShortcutHotKeyId = 0x4F56;
inline constexpr std::string_view kShortcutUnavailablePrefix = "Ctrl+Alt+Space is unavailable: ";
inline constexpr std::string_view kShortcutStoppedPrefix = "Window shortcut stopped: ";
inline constexpr std::string_view kShortcutThreadFailed = "the shortcut's thread could not be started";

struct ShortcutStatus {
  bool supported = true;
  bool registered = false;
  std::string shortcut = std::string(kShortcutAccelerator);
  std::string error;  // empty when there is none
};

struct WindowPickerShortcut {
  std::shared_ptr<base::Lockable<ShortcutStatus>> status = std::make_shared<base::Lockable<ShortcutStatus>>();
  std::shared_ptr<std::atomic<bool>> stop = std::make_shared<std::atomic<bool>>(false);
  // The owning thread's hot-key queue while it exists; 0 before and after.
  std::shared_ptr<std::atomic<std::uint64_t>> thread_id = std::make_shared<std::atomic<std::uint64_t>>(0);

  WindowPickerShortcut() = default;
  WindowPickerShortcut(const WindowPickerShortcut&) = delete;
  WindowPickerShortcut& operator=(const WindowPickerShortcut&) = delete;
  // Releasing the state stops the thread.
  ~WindowPickerShortcut();
};

// {supported, registered, shortcut, error}; a poisoned status answers registered false
// with "Window shortcut state is unavailable".
base::OrderedJson shortcut_status_json(WindowPickerShortcut& shortcut);

// Stores `text` as the status error, unless the status lock is poisoned.
void set_shortcut_error(base::Lockable<ShortcutStatus>& status, const std::string& text);

// What a press does: runs on the UI thread.
using OnShortcutPress = std::function<void()>;

// Starts "window-picker-shortcut" (not joined); when it can't start, says so in the
// status error.
void start_window_picker_shortcut(const framework::App& app, WindowPickerShortcut& shortcut,
                                  OnShortcutPress on_press);

// The thread's body: registers the key, hands every press to the UI thread, and gives
// the key up once stopped.
void window_picker_shortcut_thread(const framework::App& app, std::shared_ptr<base::Lockable<ShortcutStatus>> status,
                                   std::shared_ptr<std::atomic<bool>> stop,
                                   std::shared_ptr<std::atomic<std::uint64_t>> thread_id, OnShortcutPress on_press);

// Sets the stop flag and wakes the thread's wait; does not wait for the thread.
void stop_window_picker_shortcut(WindowPickerShortcut& shortcut);

}  // namespace window_picker
