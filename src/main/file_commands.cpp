#include "main/file_commands.h"

#include <future>
#include <memory>
#include <mutex>

#include "base/text.h"
#include "base/thread.h"
#include "framework/events.h"
#include "framework/state.h"
#include "framework/windows.h"
#include "main/events.h"
#include "port/event_loop.h"
#include "port/file_association.h"
#include "port/known_folders.h"
#include "port/opener.h"
#include "port/program.h"
#include "port/save_dialog.h"
#include "save_out/save_file.h"
#include "share_in/arrival.h"
#include "share_in/association.h"
#include "share_in/commands.h"

namespace shell {
namespace {

using ChosenPath = std::optional<std::filesystem::path>;

// The one answer of a save dialog. Whoever holds the last reference without having sent
// (a main-thread task dropped unrun, a dialog that never answered) sends "nothing
// chosen", so the waiting command always gets an answer.
class DialogAnswer {
 public:
  std::future<ChosenPath> receiver() { return promise_.get_future(); }
  void send(ChosenPath chosen) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (sent_) return;
    sent_ = true;
    promise_.set_value(std::move(chosen));
  }
  ~DialogAnswer() { send(std::nullopt); }

 private:
  std::mutex mutex_;
  bool sent_ = false;
  std::promise<ChosenPath> promise_;
};

save_out::StartFolders start_folders() {
  return {port::pictures_folder(), port::downloads_folder(), port::profile_folder()};
}

// Posts the dialog to the main thread over the calling window and waits for its answer
// (the command runs on the blocking pool, so the wait holds no loop or worker).
base::Result<ChosenPath> ask_for_path(const CommandCall& call, const std::string& file_name,
                                      const ChosenPath& start_folder) {
  auto answer = std::make_shared<DialogAnswer>();
  std::future<ChosenPath> chosen = answer->receiver();
  port::SaveDialogOptions options{save_out::kSaveDialogTitle, file_name, start_folder};
  auto show = [answer, options](port::WindowId owner) {
    port::show_save_dialog(owner, options, [answer](ChosenPath path) { answer->send(std::move(path)); });
  };
  base::Result<void> posted = base::ok();
  if (auto window = framework::find_window(call.app, call.window_label)) {
    posted = framework::with_native_webview(*window, show);
  } else {
    posted = port::run_on_main_thread([show] { show(0); });
  }
  answer.reset();
  if (!posted) return base::fail(posted.error());
  return chosen.get();
}

// The argument's text moved out of the call: a file's base64 is the largest thing a
// command gets, and one copy of it is enough.
std::string take_text(CommandCall& call, const char* key) {
  auto found = call.arguments.find(key);
  if (found == call.arguments.end() || !found->is_string()) return {};
  return std::move(found->get_ref<std::string&>());
}

}  // namespace

void spawn_share_in_arrive(const framework::App& app, const std::vector<std::string>& arguments,
                           const std::optional<std::string>& working_folder) {
  share_in::ArrivalHooks hooks;
  hooks.find_inbox = [app] { return framework::state<share_in::ShareInbox>(app); };
  hooks.show_main_window = [app] { show_main_window(app); };
  hooks.emit_files_open = [app] { (void)framework::emit(app, share_in::kFilesOpenEvent, nullptr); };
  share_in::spawn_share_in_arrive(arguments, working_folder, std::move(hooks));
}

void start_share_in_registration(const framework::App&) {
  base::spawn_thread(share_in::kRegisterThread, [] {
    base::Result<std::string> executable = base::fail("no executable path");
    if (auto path = port::executable_path()) executable = path->string();
    share_in::register_share_verb(executable, [](const std::string& exe) {
      return port::register_file_association(share_in::shared_file_association(exe));
    });
  }).detach();
}

CommandOutcome save_file(CommandCall& call) {
  save_out::SaveRequest request{call.window_label, call.text("suggestedName"), take_text(call, "bytesB64")};
  auto ask = [&call](const std::string& name, const ChosenPath& folder) { return ask_for_path(call, name, folder); };
  auto saved = save_out::save_file(std::move(request), *call.saved, start_folders(), ask);
  if (!saved) return base::fail(saved.error());
  if (!*saved) return base::OrderedJson(nullptr);
  return base::OrderedJson(base::utf8_lossy((*saved)->string()));
}

CommandOutcome reveal_saved(CommandCall& call) {
  auto revealed = save_out::reveal_saved(call.window_label, call.text("path"), *call.saved, port::reveal_in_folder);
  if (!revealed) return base::fail(revealed.error());
  return base::OrderedJson(nullptr);
}

CommandOutcome files_take(CommandCall& call) { return share_in::files_take(call.window_label, *call.inbox); }

CommandOutcome files_dismiss(CommandCall& call) {
  share_in::files_dismiss(call.window_label, *call.inbox, call.texts("ids"));
  return base::OrderedJson(nullptr);
}

CommandOutcome files_read_text(CommandCall& call) {
  auto text = share_in::files_read_text(call.window_label, *call.inbox, call.text("id"));
  if (!text) return base::fail(text.error());
  return base::OrderedJson(std::move(*text));
}

}  // namespace shell
