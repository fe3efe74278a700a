// The global hot key on X11: a passive key grab on the root window, on a connection of
// the owning thread's own (XCB, so that an error of this connection, such as BadAccess for
// a combination another client holds, comes back to the request that caused it instead of
// going through the process-wide Xlib error handler that GDK swaps around its traps).
//
// The grab is made once for each combination of the lock keys (Caps Lock, Num Lock), since
// X matches modifiers exactly. A held key repeats as presses on the grab; without the
// no-repeat flag each press counts, with it only the first press after a release does. The
// wait sleeps in poll() on the connection and on an eventfd that a posted quit writes to.
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "base/env.h"
#include "base/io_errors.h"
#include "port/hot_key.h"

namespace port {
namespace {

constexpr std::uint32_t kKeysymSpace = 0x0020;
constexpr std::uint32_t kKeysymNumLock = 0xff7f;
constexpr std::uint8_t kBadAccess = 10;

struct Grab {
  int id = 0;
  xcb_keycode_t keycode = 0;
  std::uint16_t modifiers = 0;
  bool no_repeat = false;
};

struct Queue {
  int wake_fd = -1;
  std::atomic<bool> quit{false};
  xcb_connection_t* connection = nullptr;
  xcb_window_t root = 0;
  std::uint16_t lock_masks[4] = {0, XCB_MOD_MASK_LOCK, 0, 0};
  std::vector<Grab> grabs;
  // Which grabbed keys are down, to tell a repeat from a fresh press: an X server with
  // detectable auto-repeat sends press, press, ..., release; one without sends press,
  // then release and press pairs that carry the same time.
  std::map<xcb_keycode_t, bool> held;
  std::map<xcb_keycode_t, xcb_timestamp_t> last_release;

  // The last holder frees the queue, so a quit posted while the owner closes it never
  // writes to a descriptor that was closed (and perhaps reused).
  ~Queue() {
    if (connection) xcb_disconnect(connection);
    if (wake_fd >= 0) ::close(wake_fd);
  }
};

struct Queues {
  std::mutex mutex;
  std::map<HotKeyQueueId, std::shared_ptr<Queue>> open;
  HotKeyQueueId next = 1;
};

Queues& queues() {
  static Queues* all = new Queues;
  return *all;
}

std::shared_ptr<Queue> find_queue(HotKeyQueueId id) {
  Queues& all = queues();
  std::lock_guard<std::mutex> lock(all.mutex);
  auto found = all.open.find(id);
  return found == all.open.end() ? nullptr : found->second;
}

std::optional<std::uint32_t> keysym_of(std::uint32_t virtual_key) {
  if (virtual_key == kVirtualKeySpace) return kKeysymSpace;
  return std::nullopt;
}

// The first keycode whose mapping holds `keysym`, from the keyboard mapping.
std::optional<xcb_keycode_t> keycode_of(xcb_connection_t* connection, std::uint32_t keysym) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  std::uint8_t first = setup->min_keycode;
  std::uint8_t count = static_cast<std::uint8_t>(setup->max_keycode - setup->min_keycode + 1);
  auto* reply = xcb_get_keyboard_mapping_reply(connection, xcb_get_keyboard_mapping(connection, first, count), nullptr);
  if (!reply) return std::nullopt;
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(reply);
  int per_code = reply->keysyms_per_keycode;
  std::optional<xcb_keycode_t> found;
  for (int code = 0; code < count && !found; ++code) {
    for (int column = 0; column < per_code; ++column) {
      if (keysyms[code * per_code + column] == keysym) {
        found = static_cast<xcb_keycode_t>(first + code);
        break;
      }
    }
  }
  std::free(reply);
  return found;
}

// The modifier bit that Num Lock sets; Mod2 where the mapping does not tell.
std::uint16_t num_lock_mask(xcb_connection_t* connection) {
  auto num_lock = keycode_of(connection, kKeysymNumLock);
  auto* reply = xcb_get_modifier_mapping_reply(connection, xcb_get_modifier_mapping(connection), nullptr);
  std::uint16_t mask = XCB_MOD_MASK_2;
  if (reply && num_lock) {
    const xcb_keycode_t* codes = xcb_get_modifier_mapping_keycodes(reply);
    int per_modifier = reply->keycodes_per_modifier;
    for (int modifier = 0; modifier < 8; ++modifier) {
      for (int slot = 0; slot < per_modifier; ++slot) {
        if (codes[modifier * per_modifier + slot] == *num_lock) mask = static_cast<std::uint16_t>(1u << modifier);
      }
    }
  }
  std::free(reply);
  return mask;
}

void ungrab(Queue& queue, const Grab& grab) {
  for (std::uint16_t lock : queue.lock_masks) {
    xcb_ungrab_key(queue.connection, grab.keycode, queue.root, static_cast<std::uint16_t>(grab.modifiers | lock));
  }
  xcb_flush(queue.connection);
}

base::Result<void> connect(Queue& queue) {
  if (queue.connection) return base::ok();
  // A Wayland compositor hands keys to the focused client only; an X server beside it
  // sees keys only while one of its own windows has the focus.
  if (base::process_env().non_empty("WAYLAND_DISPLAY")) {
    return base::fail("the desktop is a Wayland session, which gives no program a global key");
  }
  if (!base::process_env().non_empty("DISPLAY")) return base::fail("no X11 display is set (DISPLAY)");
  int screen_number = 0;
  xcb_connection_t* connection = xcb_connect(nullptr, &screen_number);
  if (xcb_connection_has_error(connection)) {
    xcb_disconnect(connection);
    return base::fail("the X11 display can't be opened");
  }
  xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  for (int i = 0; i < screen_number && screens.rem; ++i) xcb_screen_next(&screens);
  if (!screens.rem) {
    xcb_disconnect(connection);
    return base::fail("the X11 display has no such screen");
  }
  queue.connection = connection;
  queue.root = screens.data->root;
  std::uint16_t num_lock = num_lock_mask(connection);
  queue.lock_masks[2] = num_lock;
  queue.lock_masks[3] = static_cast<std::uint16_t>(num_lock | XCB_MOD_MASK_LOCK);
  return base::ok();
}

// The grab a key event belongs to, by keycode and by its modifiers less the lock keys.
const Grab* grab_for(const Queue& queue, xcb_keycode_t keycode, std::uint16_t state) {
  std::uint16_t locks = queue.lock_masks[3];
  std::uint16_t relevant = static_cast<std::uint16_t>(state & ~locks & 0x00ff);
  for (const Grab& grab : queue.grabs) {
    if (grab.keycode == keycode && grab.modifiers == relevant) return &grab;
  }
  return nullptr;
}

const Grab* grab_for_key(const Queue& queue, xcb_keycode_t keycode) {
  for (const Grab& grab : queue.grabs) {
    if (grab.keycode == keycode) return &grab;
  }
  return nullptr;
}

// What one X event means for the queue.
HotKeyMessage handle_event(Queue& queue, const xcb_generic_event_t& event) {
  HotKeyMessage other{HotKeyMessage::Kind::other, 0, {}};
  std::uint8_t type = event.response_type & 0x7f;
  if (type == XCB_KEY_PRESS) {
    const auto& press = reinterpret_cast<const xcb_key_press_event_t&>(event);
    bool repeat = queue.held[press.detail];
    auto released = queue.last_release.find(press.detail);
    if (released != queue.last_release.end() && released->second == press.time) repeat = true;
    queue.held[press.detail] = true;
    const Grab* grab = grab_for(queue, press.detail, press.state);
    if (!grab || (repeat && grab->no_repeat)) return other;
    return HotKeyMessage{HotKeyMessage::Kind::hot_key, grab->id, {}};
  }
  if (type == XCB_KEY_RELEASE) {
    const auto& release = reinterpret_cast<const xcb_key_release_event_t&>(event);
    if (grab_for_key(queue, release.detail)) {
      queue.held[release.detail] = false;
      queue.last_release[release.detail] = release.time;
    }
  }
  return other;
}

}  // namespace

HotKeyQueueId open_hot_key_queue() {
  auto queue = std::make_shared<Queue>();
  queue->wake_fd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  Queues& all = queues();
  std::lock_guard<std::mutex> lock(all.mutex);
  HotKeyQueueId id = all.next++;
  all.open[id] = std::move(queue);
  return id;
}

base::Result<void> register_hot_key(HotKeyQueueId id, int hot_key, std::uint32_t modifiers, std::uint32_t key) {
  auto queue = find_queue(id);
  if (!queue) return base::fail("no such hot key queue");
  if (queue->wake_fd < 0) return base::fail("the hot key's wake-up can't be made");
  auto connected = connect(*queue);
  if (!connected) return connected;
  auto keysym = keysym_of(key);
  if (!keysym) return base::fail("the key has no X11 keysym here");
  auto keycode = keycode_of(queue->connection, *keysym);
  if (!keycode) return base::fail("the keyboard has no key for it");

  Grab grab;
  grab.id = hot_key;
  grab.keycode = *keycode;
  if (modifiers & kHotKeyAlt) grab.modifiers |= XCB_MOD_MASK_1;
  if (modifiers & kHotKeyControl) grab.modifiers |= XCB_MOD_MASK_CONTROL;
  grab.no_repeat = (modifiers & kHotKeyNoRepeat) != 0;

  std::array<xcb_void_cookie_t, 4> cookies{};
  for (std::size_t i = 0; i < cookies.size(); ++i) {
    cookies[i] = xcb_grab_key_checked(queue->connection, 1, queue->root,
                                      static_cast<std::uint16_t>(grab.modifiers | queue->lock_masks[i]), grab.keycode,
                                      XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  }
  std::optional<std::uint8_t> refused;
  for (auto cookie : cookies) {
    if (xcb_generic_error_t* error = xcb_request_check(queue->connection, cookie)) {
      if (!refused) refused = error->error_code;
      std::free(error);
    }
  }
  if (refused) {
    ungrab(*queue, grab);
    if (*refused == kBadAccess) return base::fail("another program holds the key combination (X11 error BadAccess)");
    return base::fail("the X11 server refused the key grab (X11 error " + std::to_string(*refused) + ")");
  }
  queue->grabs.push_back(grab);
  return base::ok();
}

HotKeyMessage wait_hot_key_message(HotKeyQueueId id) {
  auto queue = find_queue(id);
  if (!queue) return HotKeyMessage{HotKeyMessage::Kind::failed, 0, "no such hot key queue"};
  for (;;) {
    if (queue->quit.exchange(false)) return HotKeyMessage{HotKeyMessage::Kind::quit, 0, {}};
    if (queue->connection) {
      if (xcb_generic_event_t* event = xcb_poll_for_event(queue->connection)) {
        HotKeyMessage message = handle_event(*queue, *event);
        std::free(event);
        return message;
      }
      if (xcb_connection_has_error(queue->connection)) {
        return HotKeyMessage{HotKeyMessage::Kind::failed, 0, "the connection to the X11 display broke"};
      }
    }
    std::array<pollfd, 2> watched{};
    watched[0] = pollfd{queue->wake_fd, POLLIN, 0};
    nfds_t count = 1;
    if (queue->connection) {
      watched[1] = pollfd{xcb_get_file_descriptor(queue->connection), POLLIN, 0};
      count = 2;
    }
    if (::poll(watched.data(), count, -1) < 0 && errno != EINTR) {
      return HotKeyMessage{HotKeyMessage::Kind::failed, 0, base::os_error_text(errno)};
    }
    if (watched[0].revents & POLLIN) {
      std::uint64_t drained = 0;
      while (::read(queue->wake_fd, &drained, sizeof drained) < 0 && errno == EINTR) {
      }
    }
  }
}

void unregister_hot_key(HotKeyQueueId id, int hot_key) {
  auto queue = find_queue(id);
  if (!queue || !queue->connection) return;
  for (auto it = queue->grabs.begin(); it != queue->grabs.end();) {
    if (it->id == hot_key) {
      ungrab(*queue, *it);
      it = queue->grabs.erase(it);
    } else {
      ++it;
    }
  }
}

void post_hot_key_quit(HotKeyQueueId id) {
  auto queue = find_queue(id);
  if (!queue) return;
  queue->quit.store(true);
  std::uint64_t one = 1;
  if (queue->wake_fd >= 0) {
    while (::write(queue->wake_fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
  }
}

void close_hot_key_queue(HotKeyQueueId id) {
  std::shared_ptr<Queue> queue;
  {
    Queues& all = queues();
    std::lock_guard<std::mutex> lock(all.mutex);
    auto found = all.open.find(id);
    if (found == all.open.end()) return;
    queue = std::move(found->second);
    all.open.erase(found);
  }
}

}  // namespace port
