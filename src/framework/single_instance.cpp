#include "framework/single_instance.h"

#include <mutex>

#include "framework/core.h"
#include "port/event_loop.h"
#include "port/instance_channel.h"
#include "port/program.h"

namespace framework {
namespace {

// What the channel's callback shares with the plugin's hooks: the launches that arrived
// before the loop could take them, and where they go.
struct InstanceShared {
  std::mutex mutex;
  bool loop_ready = false;
  std::vector<port::InstanceMessage> waiting;
  SecondLaunchHandler handler;
};

// The channel itself, held by the plugin's hooks only: the channel's callback holds the
// shared part above, so holding the channel there too would keep both alive for ever.
struct InstanceChannel {
  std::shared_ptr<port::InstanceListener> listener;
};

void deliver(const std::weak_ptr<AppCore>& weak, const std::shared_ptr<InstanceShared>& shared,
             port::InstanceMessage message) {
  auto posted = port::run_on_main_thread([weak, shared, message]() mutable {
    auto core = weak.lock();
    if (!core || !shared->handler) return;
    App app = app_of(core);
    shared->handler(app, std::move(message.arguments), std::move(message.working_folder));
  });
  (void)posted;  // the loop has ended: the program is going away
}

}  // namespace

Plugin single_instance_plugin(SecondLaunchHandler on_second_launch) {
  auto shared = std::make_shared<InstanceShared>();
  shared->handler = std::move(on_second_launch);
  auto channel = std::make_shared<InstanceChannel>();
  Plugin plugin;
  plugin.name = kSingleInstancePlugin;
  plugin.setup = [shared, channel](App& app) -> base::Result<void> {
    auto place = port::instance_channel_place(app_info(app).identifier, app_env(app));
    if (!place) return base::fail(place.error());
    port::InstanceMessage mine;
    mine.arguments = launch_arguments(app);
    if (auto folder = port::current_directory()) mine.working_folder = folder->string();
    std::weak_ptr<AppCore> weak = app.core;
    auto claim = port::claim_instance(*place, mine, [weak, shared](port::InstanceMessage message) {
      std::lock_guard<std::mutex> lock(shared->mutex);
      if (!shared->loop_ready) {
        shared->waiting.push_back(std::move(message));
        return;
      }
      deliver(weak, shared, std::move(message));
    });
    if (!claim) return base::fail(claim.error());
    if (!claim->primary) {
      end_launch_during_build(app, 0);
      return base::ok();
    }
    channel->listener = claim->listener;
    return base::ok();
  };
  plugin.run_event = [shared, channel](App& app, RunEvent& event) {
    if (event.kind == RunEventKind::ready) {
      std::lock_guard<std::mutex> lock(shared->mutex);
      shared->loop_ready = true;
      for (auto& message : shared->waiting) deliver(app.core, shared, std::move(message));
      shared->waiting.clear();
    } else if (event.kind == RunEventKind::exit && channel->listener) {
      port::close_instance_listener(*channel->listener);
    }
  };
  return plugin;
}

}  // namespace framework
