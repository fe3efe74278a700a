#pragma once
// The global hot key. One thread owns it together with a queue of its own: the thread
// opens the queue, registers the key, then waits on the queue for presses until a quit is
// posted to it from elsewhere.
//
// Threads: open_hot_key_queue, register_hot_key, wait_hot_key_message,
// unregister_hot_key and close_hot_key_queue are called by the owning thread only;
// post_hot_key_quit may be called from any thread.
#include <cstdint>
#include <string>

#include "base/result.h"

namespace port {

// Modifier bits and the key, with the values the Windows hot-key calls use.
inline constexpr std::uint32_t kHotKeyAlt = 0x0001;
inline constexpr std::uint32_t kHotKeyControl = 0x0002;
inline constexpr std::uint32_t kHotKeyNoRepeat = 0x4000;  // a held key gives one press
inline constexpr std::uint32_t kVirtualKeySpace = 0x20;

// A queue's id; never 0 and never reused within the process.
using HotKeyQueueId = std::uint64_t;

struct HotKeyMessage {
  enum class Kind {
    hot_key,  // a registered key was pressed; `id` tells which
    other,    // anything else that reached the queue
    quit,     // a quit was posted
    failed,   // the wait itself failed; `error` tells why
  };
  Kind kind = Kind::other;
  int id = 0;
  std::string error;
};

// Creates the calling thread's queue. A quit posted to it from now on is kept until the
// next wait.
HotKeyQueueId open_hot_key_queue();

// Registers the key for the queue. The failure text says why ("... (os error N)" where
// the system gives a number), for instance when another program holds the combination.
base::Result<void> register_hot_key(HotKeyQueueId queue, int id, std::uint32_t modifiers, std::uint32_t key);

// Waits for the queue's next message.
HotKeyMessage wait_hot_key_message(HotKeyQueueId queue);

// Gives the key up; nothing happens when it is not registered.
void unregister_hot_key(HotKeyQueueId queue, int id);

// Wakes the queue's wait with a quit (or makes its next wait return one at once).
void post_hot_key_quit(HotKeyQueueId queue);

// Frees the queue; its id is not valid afterwards.
void close_hot_key_queue(HotKeyQueueId queue);

}  // namespace port
