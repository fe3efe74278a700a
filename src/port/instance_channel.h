#pragma once
// The single-instance channel: a private, per-user channel through which a second
// launch hands its arguments and working folder to the running instance and ends.
// On POSIX systems it is a Unix socket in a folder of mode 0700 under XDG_RUNTIME_DIR;
// both sides check that the peer runs as the same user before they trust it.
// Both ports share one implementation (posix/instance_channel.cpp).
//
// Threads: instance_channel_place and claim_instance may be called from any thread
// (start-up calls them on the main thread, during the build). `on_message` runs on the
// channel's own thread, "single-instance", one message at a time.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/env.h"
#include "base/result.h"

namespace port {

struct InstanceMessage {
  std::vector<std::string> arguments;  // the launch's whole argument list, program first
  std::string working_folder;          // empty when it could not be read
};

struct InstanceChannelPlace {
  std::filesystem::path folder;  // private to the user (0700)
  std::filesystem::path socket;
};

// Where the channel of application `app_id` lives for this user: XDG_RUNTIME_DIR when
// set, else a folder of the user's own under the system's temporary folder.
base::Result<InstanceChannelPlace> instance_channel_place(std::string_view app_id,
                                                          const base::Env& env);

// The running instance's end of the channel; closing it (or dropping the last
// reference) stops the channel thread and removes the socket.
struct InstanceListener;
void close_instance_listener(InstanceListener& listener);

struct InstanceClaim {
  bool primary = false;  // false: `mine` was handed to the running instance
  std::shared_ptr<InstanceListener> listener;  // set when primary
};

// Hands `mine` to the instance already listening at `place`, or, when none is, becomes
// the listening instance, passing every later launch's message to `on_message`.
base::Result<InstanceClaim> claim_instance(const InstanceChannelPlace& place,
                                           const InstanceMessage& mine,
                                           std::function<void(InstanceMessage)> on_message);

}  // namespace port
