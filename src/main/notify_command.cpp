#include "main/notify_command.h"

#include "framework/app.h"
#include "main/events.h"
#include "main/links.h"
#include "main/note_decoding.h"
#include "main/prefs.h"
#include "notifications/desktop_notify.h"

namespace shell {

CommandOutcome desktop_notify(CommandCall& call) {
  auto note = decode_note_request(call.value("note"));
  if (!note) return base::fail(invalid_args_text("note", call.command, note.error()));
  bool notifications_on = read_shell_prefs(*call.prefs).second;
  framework::App app = call.app;
  notifications::NoteHooks hooks;
  hooks.show_main_window = [app] { show_main_window(app); };
  // A launch URI the desktop does not open itself arrives as the link would from another
  // launch of the program.
  hooks.open_link = [app](const std::string& uri) mutable {
    const auto& launch = framework::launch_arguments(app);
    std::string program = launch.empty() ? std::string() : launch.front();
    receive_links(app, {program, uri}, std::string());
  };
  auto handed = notifications::desktop_notify(call.app, notifications_on, std::move(*note), std::move(hooks));
  if (!handed) return base::fail(handed.error());
  return base::OrderedJson(nullptr);
}

}  // namespace shell
