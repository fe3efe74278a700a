/*
 * Keeps a global hot key registered on a thread of its own and hands each press to the UI thread.
 * The owner and that thread share the status, the stop flag and the queue id through shared
 * pointers, so the thread can finish after the owner is gone. Stopping sets the flag and wakes the
 * queue but does not wait for the thread.
 */
#include "window_picker_helper/shortcut.h"

#include "base/thread.h"
#include "port/hot_key.h"

namespace window_picker {
namespace {

// No-repeat makes a held key combination count as one press.
constexpr std::uint32_t kShortcutModifiers = port::kHotKeyAlt | port::kHotKeyControl | port::kHotKeyNoRepeat;

void set_registered(base::Lockable<ShortcutStatus>& status, bool registered) {
  auto guard = status.lock();
  if (!guard.poisoned()) guard->registered = registered;
}

}  // namespace

WindowPickerShortcut::~WindowPickerShortcut() { stop_window_picker_shortcut(*this); }

base::OrderedJson shortcut_status_json(WindowPickerShortcut& shortcut) {
  ShortcutStatus copy;
  {
    // The lock covers only the copy; the JSON is built after it is released. A poisoned status is
    // not read: the caller gets the default fields with the error text.
    auto status = shortcut.status->lock();
    if (status.poisoned()) {
      copy.error = std::string(kShortcutStateUnavailable);
    } else {
      copy = *status;
    }
  }
  base::OrderedJson status = base::OrderedJson::object();
  status["supported"] = copy.supported;
  status["registered"] = copy.registered;
  status["shortcut"] = copy.shortcut;
  status["error"] = copy.error;
  return status;
}

void set_shortcut_error(base::Lockable<ShortcutStatus>& status, const std::string& text) {
  auto guard = status.lock();
  if (!guard.poisoned()) guard->error = text;
}

// Nothing here clears the stop flag, so after a stop a new start yields a thread that leaves
// without registering the key.
void start_window_picker_shortcut(const framework::App& app, WindowPickerShortcut& shortcut,
                                  OnShortcutPress on_press) {
  bool started = false;
  base::spawn_thread(kShortcutThreadName,
                     [app, status = shortcut.status, stop = shortcut.stop, thread_id = shortcut.thread_id,
                      on_press = std::move(on_press)]() mutable {
                       window_picker_shortcut_thread(app, std::move(status), std::move(stop), std::move(thread_id),
                                                     std::move(on_press));
                     },
                     0, &started)
      .detach();
  if (!started) set_shortcut_error(*shortcut.status, std::string(kShortcutThreadFailed));
}

void window_picker_shortcut_thread(const framework::App& app, std::shared_ptr<base::Lockable<ShortcutStatus>> status,
                                   std::shared_ptr<std::atomic<bool>> stop,
                                   std::shared_ptr<std::atomic<std::uint64_t>> thread_id, OnShortcutPress on_press) {
  // The queue exists before its id is published, so a quit posted to that id is kept.
  port::HotKeyQueueId queue = port::open_hot_key_queue();
  // The id is stored before the flag is read, while stopping sets the flag before it reads the id.
  // With the atomics' default ordering, at least one side sees the other: either the thread finds
  // the flag set, or the stopper finds the id and posts a quit that ends the wait. Swapping either
  // pair could leave the thread waiting.
  thread_id->store(queue);
  if (!stop->load()) {
    auto registered = port::register_hot_key(queue, kShortcutHotKeyId, kShortcutModifiers, port::kVirtualKeySpace);
    if (!registered) {
      set_shortcut_error(*status, std::string(kShortcutUnavailablePrefix) + registered.error());
    } else {
      set_registered(*status, true);
      while (!stop->load()) {
        port::HotKeyMessage message = port::wait_hot_key_message(queue);
        if (message.kind == port::HotKeyMessage::Kind::quit) break;
        if (message.kind == port::HotKeyMessage::Kind::failed) {
          set_shortcut_error(*status, std::string(kShortcutStoppedPrefix) + message.error);
          break;
        }
        if (message.kind == port::HotKeyMessage::Kind::hot_key && message.id == kShortcutHotKeyId) {
          // The thread never touches a window; a press the loop can't take is dropped.
          (void)framework::run_on_main_thread(app, on_press);
        }
      }
      port::unregister_hot_key(queue, kShortcutHotKeyId);
      set_registered(*status, false);
    }
  }
  // Cleared before the queue closes, so a stop that reads the id from here on finds 0 and posts
  // nothing.
  thread_id->store(0);
  port::close_hot_key_queue(queue);
}

void stop_window_picker_shortcut(WindowPickerShortcut& shortcut) {
  shortcut.stop->store(true);
  // An id of 0 means that no queue is published: the thread has not got that far, or it is already
  // past its loop.
  if (std::uint64_t queue = shortcut.thread_id->load()) port::post_hot_key_quit(queue);
}

}  // namespace window_picker
