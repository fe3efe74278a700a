#include "share_in/arrival.h"

#include "base/crypto.h"
#include "base/json.h"
#include "base/text.h"
#include "base/thread.h"
#include "diagnostics/writer.h"
#include "port/shared_file.h"
#include "share_in/intake.h"

namespace share_in {
namespace {

bool valid_utf8_without_controls(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    auto code = base::next_code_point(text, at);
    if (!code || *code < 0x20 || (*code >= 0x7f && *code <= 0x9f)) return false;
  }
  return true;
}

std::optional<SharedFile> accept(const std::string& path) {
  if (!is_local_drive_path(path)) return std::nullopt;
  if (!port::path_is_free_of_links(path)) return std::nullopt;
  auto canonical = port::final_path(path);
  if (!canonical) return std::nullopt;
  std::string name = canonical->filename().string();
  if (name.empty() || !valid_utf8_without_controls(name)) return std::nullopt;
  // Only the last extension counts, in any letter case: "notes.v2.TXT" is looked up as "txt".
  std::size_t dot = name.rfind('.');
  if (dot == std::string::npos) return std::nullopt;
  auto type = find_shared_type(base::ascii_lower(name.substr(dot + 1)));
  if (!type) return std::nullopt;
  auto opened = port::open_shared_file(*canonical);
  // Size and identity come from the opened file; read_shared_text_task later compares the identity
  // to tell whether the path still leads to the same file.
  if (!opened || opened->identity.length > kMaxSharedFileBytes) return std::nullopt;
  return SharedFile{base::uuid_v4(), *canonical, name, opened->identity.length, type->kind, opened->identity};
}

}  // namespace

void cap_share_inbox(std::vector<SharedFile>& list) {
  // With 19 entries the first 3 go.
  if (list.size() > kInboxCap) list.erase(list.begin(), list.end() - kInboxCap);
}

std::vector<SharedFile> filter_shared_paths(const std::vector<std::string>& paths) {
  std::vector<SharedFile> accepted;
  for (const auto& path : paths) {
    // Counts accepted files, so rejected paths don't use up the 16 places.
    if (accepted.size() == kInboxCap) break;
    if (auto file = accept(path)) accepted.push_back(std::move(*file));
  }
  return accepted;
}

void receive_shared_files(const std::vector<std::string>& paths, const ArrivalHooks& hooks) {
  std::vector<SharedFile> accepted = filter_shared_paths(paths);
  if (accepted.empty()) return;
  diagnostics::record(kReceivedRecord, {{"count", accepted.size()}});
  if (auto inbox = hooks.find_inbox ? hooks.find_inbox() : nullptr) {
    auto files = inbox->files.lock();  // a poisoned inbox is used as it stands
    for (auto& file : accepted) files->queued.push_back(std::move(file));
    cap_share_inbox(files->queued);
  }
  if (hooks.show_main_window) hooks.show_main_window();
  if (hooks.emit_files_open) hooks.emit_files_open();
}

// The thread is detached, so its closure owns the paths and hooks; whatever the hooks refer to
// must outlive it.
void spawn_share_in_arrive(const std::vector<std::string>& arguments, const std::optional<std::string>& working_folder,
                           ArrivalHooks hooks) {
  std::vector<std::string> paths;
  for (const auto& argument : arguments) {
    if (auto path = intake_shared_file(argument, working_folder)) paths.push_back(std::move(*path));
  }
  if (paths.empty()) return;
  // A hand-in whose thread can't be started is lost, as nothing could examine it.
  base::spawn_thread(kArriveThread, [paths = std::move(paths), hooks = std::move(hooks)] {
    receive_shared_files(paths, hooks);
  }).detach();
}

}  // namespace share_in
