// Headless hot key: queues in memory. A test presses a key or posts another message with
// the controls; registration and the wait fail when the script says so.
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <set>

#include "port/headless/desktop.h"
#include "port/hot_key.h"

namespace port::headless {
namespace {

// One open queue: messages wait in arrival order, and an id registered twice is held once, so a
// single unregister removes it.
struct Queue {
  std::deque<HotKeyMessage> messages;
  std::set<int> registered;
};

// All hot key state, guarded by its own mutex and not the desktop's. One condition variable serves
// every queue, so a change wakes all waiters and each rechecks its own queue.
struct HotKeys {
  std::mutex mutex;
  std::condition_variable changed;
  std::map<HotKeyQueueId, Queue> queues;
  HotKeyQueueId next = 1;
};

// Allocated once and never deleted, so the mutex and condition variable outlast static destruction
// and a thread still waiting at exit keeps valid objects.
HotKeys& hot_keys() {
  static HotKeys* keys = new HotKeys;
  return *keys;
}

// Takes the desktop lock for this one check and drops it on return. Callers hold neither lock
// here, so the desktop mutex and the hot key mutex are never held together and need no order
// between them.
std::optional<std::string> scripted_failure(const std::string& operation) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  return scripted_failure_locked(d, operation);
}

void record(std::string line) {
  Desktop& d = desktop();
  std::lock_guard<std::mutex> lock(d.mutex);
  record_locked(d, std::move(line));
}

// Reaches each queue open at this moment, whichever ids it has registered; a queue opened later
// does not see the message.
void post_to_every_queue(const HotKeyMessage& message) {
  HotKeys& keys = hot_keys();
  std::lock_guard<std::mutex> lock(keys.mutex);
  for (auto& [id, queue] : keys.queues) queue.messages.push_back(message);
  keys.changed.notify_all();
}

}  // namespace

void press_hot_key(int id) { post_to_every_queue(HotKeyMessage{HotKeyMessage::Kind::hot_key, id, {}}); }

void post_other_hot_key_message() { post_to_every_queue(HotKeyMessage{HotKeyMessage::Kind::other, 0, {}}); }

// Ids come grouped by queue, ascending within each. With 3 and 1 registered in queue 1 and 1 in
// queue 2, the result is 1, 3, 1.
std::vector<int> registered_hot_keys() {
  HotKeys& keys = hot_keys();
  std::lock_guard<std::mutex> lock(keys.mutex);
  std::vector<int> ids;
  for (auto& [queue_id, queue] : keys.queues) ids.insert(ids.end(), queue.registered.begin(), queue.registered.end());
  return ids;
}

std::size_t open_hot_key_queues() {
  HotKeys& keys = hot_keys();
  std::lock_guard<std::mutex> lock(keys.mutex);
  return keys.queues.size();
}

}  // namespace port::headless

namespace port {

using headless::hot_keys;
using headless::HotKeys;

HotKeyQueueId open_hot_key_queue() {
  HotKeys& keys = hot_keys();
  std::lock_guard<std::mutex> lock(keys.mutex);
  // Ids count up from 1 and are not reused after a close, so a stale id cannot reach a newer
  // queue.
  HotKeyQueueId id = keys.next++;
  // Indexing a missing key inserts an empty queue, which is what makes the id valid for the other
  // calls.
  keys.queues[id];
  return id;
}

base::Result<void> register_hot_key(HotKeyQueueId queue, int id, std::uint32_t modifiers, std::uint32_t key) {
  if (auto failure = headless::scripted_failure("register_hot_key")) return base::fail(*failure);
  {
    HotKeys& keys = hot_keys();
    std::lock_guard<std::mutex> lock(keys.mutex);
    auto found = keys.queues.find(queue);
    if (found == keys.queues.end()) return base::fail("no such hot key queue");
    found->second.registered.insert(id);
  }
  // Modifiers and key go into the record line only; the queue keeps just the id.
  headless::record("register_hot_key " + std::to_string(id) + " " + std::to_string(modifiers) + " " +
                   std::to_string(key));
  return base::ok();
}

// Blocks until the queue has a message, is closed, or was unknown from the start. The scripted
// failure is read once on entry, so changing the script does not wake a thread already waiting.
HotKeyMessage wait_hot_key_message(HotKeyQueueId queue) {
  if (auto failure = headless::scripted_failure("wait_hot_key_message")) {
    return HotKeyMessage{HotKeyMessage::Kind::failed, 0, *failure};
  }
  HotKeys& keys = hot_keys();
  std::unique_lock<std::mutex> lock(keys.mutex);
  for (;;) {
    // Looked up again after each wake, because close_hot_key_queue may have erased the queue
    // during the wait and an iterator kept from before would dangle.
    auto found = keys.queues.find(queue);
    if (found == keys.queues.end()) return HotKeyMessage{HotKeyMessage::Kind::failed, 0, "no such hot key queue"};
    if (!found->second.messages.empty()) {
      HotKeyMessage message = found->second.messages.front();
      found->second.messages.pop_front();
      return message;
    }
    keys.changed.wait(lock);
  }
}

void unregister_hot_key(HotKeyQueueId queue, int id) {
  {
    HotKeys& keys = hot_keys();
    std::lock_guard<std::mutex> lock(keys.mutex);
    auto found = keys.queues.find(queue);
    // A closed queue or an id that is not registered ends the call here, so only a real removal is
    // recorded.
    if (found == keys.queues.end() || found->second.registered.erase(id) == 0) return;
  }
  headless::record("unregister_hot_key " + std::to_string(id));
}

void post_hot_key_quit(HotKeyQueueId queue) {
  HotKeys& keys = hot_keys();
  std::lock_guard<std::mutex> lock(keys.mutex);
  auto found = keys.queues.find(queue);
  if (found == keys.queues.end()) return;
  // Quit joins the back of the queue, so presses posted earlier are still delivered before it.
  found->second.messages.push_back(HotKeyMessage{HotKeyMessage::Kind::quit, 0, {}});
  keys.changed.notify_all();
}

void close_hot_key_queue(HotKeyQueueId queue) {
  HotKeys& keys = hot_keys();
  std::lock_guard<std::mutex> lock(keys.mutex);
  keys.queues.erase(queue);
  // The erased queue's waiter must wake to find it gone and return a failed message; without this
  // it would sleep on.
  keys.changed.notify_all();
}

}  // namespace port
