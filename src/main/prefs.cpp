#include "main/prefs.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "base/files.h"
#include "diagnostics/writer.h"
#include "framework/events.h"
#include "main/json_messages.h"

namespace shell {
namespace {

constexpr const char* kCloseToTray = "close_to_tray";
constexpr const char* kNotifications = "notifications";
constexpr const char* kMainWindow = "main";
constexpr std::string_view kPatchType = "struct PrefsPatch";
constexpr std::string_view kWriteZeroText = "failed to write whole buffer";
// The file holds two booleans; anything larger is not ours and is read as unreadable.
constexpr std::size_t kPrefsFileLimit = 64 * 1024;

std::string system_text(int error_number) {
  if (error_number < 0) return std::string(kWriteZeroText);
  return std::system_category().message(error_number);
}

// The new file goes to the temporary file, reaches the disk, and only then replaces the
// old one, so a power cut leaves one whole file or the other. A temporary file written
// before a failure is left where it is; the next write truncates it.
base::Result<void> write_prefs_file(const std::filesystem::path& target, const std::string& bytes) {
  std::filesystem::path temp = target.parent_path() / kPrefsTempFileName;
  int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return base::fail(std::string(kPrefsWriteFailure) + system_text(errno));
  int failed = base::write_all(fd, bytes);
  if (failed == 0 && ::fsync(fd) != 0) failed = errno;
  if (::close(fd) != 0 && failed == 0) failed = errno;
  if (failed != 0) return base::fail(std::string(kPrefsWriteFailure) + system_text(failed));
  if (::rename(temp.c_str(), target.c_str()) != 0) {
    return base::fail(std::string(kPrefsWriteFailure) + system_text(errno));
  }
  // The rename itself reaches the disk with the folder's entry; a failure here leaves a
  // complete file either way.
  int folder = ::open(target.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder >= 0) {
    (void)::fsync(folder);
    ::close(folder);
  }
  return base::ok();
}

// A patch field: a boolean, or null for "keep".
base::Result<std::optional<bool>> patch_field(const base::Json& value) {
  if (value.is_null()) return std::optional<bool>();
  if (value.is_boolean()) return std::optional<bool>(value.get<bool>());
  return base::fail(invalid_type(value, "a boolean"));
}

}  // namespace

Prefs parse_prefs(std::string_view bytes) {
  const Prefs defaults;
  // Only spaces, tabs, line feeds and carriage returns may come before the value.
  if (bytes.starts_with(base::kUtf8ByteOrderMark)) return defaults;
  auto parsed = base::parse_json_strict(bytes);
  if (!parsed) return defaults;
  Prefs prefs;
  bool* fields[] = {&prefs.close_to_tray, &prefs.notifications};
  if (parsed->is_object()) {
    const char* keys[] = {kCloseToTray, kNotifications};
    for (int i = 0; i < 2; ++i) {
      auto found = parsed->find(keys[i]);
      if (found == parsed->end()) continue;
      if (!found->is_boolean()) return defaults;
      *fields[i] = found->get<bool>();
    }
    return prefs;
  }
  if (parsed->is_array()) {
    if (parsed->size() > 2) return defaults;
    for (std::size_t i = 0; i < parsed->size(); ++i) {
      if (!(*parsed)[i].is_boolean()) return defaults;
      *fields[i] = (*parsed)[i].get<bool>();
    }
    return prefs;
  }
  return defaults;
}

base::OrderedJson prefs_json(const Prefs& prefs) {
  base::OrderedJson value = base::OrderedJson::object();
  value[kCloseToTray] = prefs.close_to_tray;
  value[kNotifications] = prefs.notifications;
  return value;
}

std::string prefs_file_text(const Prefs& prefs) { return base::to_pretty(prefs_json(prefs)); }

std::shared_ptr<ShellPrefsState> load_shell_prefs(const std::optional<std::filesystem::path>& folder) {
  auto state = std::make_shared<ShellPrefsState>();
  if (!folder) return state;
  state->path = *folder / kPrefsFileName;
  if (auto bytes = base::read_small_file(*state->path, kPrefsFileLimit)) *state->prefs.lock() = parse_prefs(*bytes);
  return state;
}

std::pair<bool, bool> read_shell_prefs(ShellPrefsState& state) {
  // Two booleans can't be left half-written: a poisoned lock is read through.
  auto prefs = state.prefs.lock();
  return {prefs->close_to_tray, prefs->notifications};
}

base::Result<PrefsPatch> decode_prefs_patch(const base::Json& value) {
  PrefsPatch patch;
  std::optional<bool>* fields[] = {&patch.close_to_tray, &patch.notifications};
  if (value.is_object()) {
    const char* keys[] = {kCloseToTray, kNotifications};
    for (int i = 0; i < 2; ++i) {
      auto found = value.find(keys[i]);
      if (found == value.end()) continue;
      auto field = patch_field(*found);
      if (!field) return base::fail(field.error());
      *fields[i] = *field;
    }
    return patch;
  }
  if (value.is_array()) {
    if (value.size() > 2) return base::fail(invalid_length(value.size(), "fewer elements in array"));
    for (std::size_t i = 0; i < value.size(); ++i) {
      auto field = patch_field(value[i]);
      if (!field) return base::fail(field.error());
      *fields[i] = *field;
    }
    return patch;
  }
  return base::fail(invalid_type(value, kPatchType));
}

base::Result<Prefs> store_prefs(ShellPrefsState& state, const PrefsPatch& patch) {
  // Held through the write, so two changes can't interleave and the file always holds
  // the values last stored. A poisoned lock is used as it is.
  auto current = state.prefs.lock();
  Prefs next = *current;
  if (patch.close_to_tray) next.close_to_tray = *patch.close_to_tray;
  if (patch.notifications) next.notifications = *patch.notifications;
  if (state.path) {
    std::error_code error;
    std::filesystem::create_directories(state.path->parent_path(), error);
    if (error) return base::fail(std::string(kPrefsFolderFailure) + error.message());
    auto written = write_prefs_file(*state.path, prefs_file_text(next));
    if (!written) return base::fail(written.error());
  }
  *current = next;
  return next;
}

base::Result<base::OrderedJson> shell_prefs_set(const framework::App& app, ShellPrefsState& state,
                                                const PrefsPatch& patch) {
  auto stored = store_prefs(state, patch);
  if (!stored) return base::fail(stored.error());
  base::OrderedJson value = prefs_json(*stored);
  diagnostics::record(kPrefsRecord, base::Json(value));
  (void)framework::emit_to(app, kMainWindow, kPrefsEvent, base::Json(value));
  return value;
}

base::OrderedJson shell_prefs_get(ShellPrefsState& state) {
  auto [close_to_tray, notifications] = read_shell_prefs(state);
  return prefs_json(Prefs{close_to_tray, notifications});
}

}  // namespace shell
