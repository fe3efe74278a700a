#pragma once
// The shell's own preferences: whether closing the main window hides it to the tray and
// whether desktop notifications are shown. Kept in memory in ShellPrefsState and on disk
// in "shell-prefs.json" in the program's roaming data folder.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/lockable.h"
#include "base/result.h"
#include "framework/app.h"

namespace shell {

inline constexpr std::string_view kPrefsFileName = "shell-prefs.json";
inline constexpr std::string_view kPrefsTempFileName = "shell-prefs.json.tmp";
inline constexpr const char* kPrefsEvent = "shell://prefs";
inline constexpr const char* kPrefsRecord = "shell.prefs";
inline constexpr std::string_view kPrefsFolderFailure = "settings folder: ";
inline constexpr std::string_view kPrefsWriteFailure = "settings write: ";

struct Prefs {
  bool close_to_tray = true;
  bool notifications = true;
  bool operator==(const Prefs&) const = default;
};

// A change of the preferences: an absent field keeps the current value.
struct PrefsPatch {
  std::optional<bool> close_to_tray;
  std::optional<bool> notifications;
};

struct ShellPrefsState {
  std::optional<std::filesystem::path> path;  // none: kept in memory only
  base::Lockable<Prefs> prefs;
};

// The preferences a file holds: an object with the two boolean keys (others skipped,
// absent ones true) or an array of up to two booleans; anything else, a key given twice
// included, gives both true.
Prefs parse_prefs(std::string_view bytes);

// The file's bytes: two-space indentation, no line feed after the closing brace.
std::string prefs_file_text(const Prefs& prefs);

// {"close_to_tray": ..., "notifications": ...}, the replies' and the event's form.
base::OrderedJson prefs_json(const Prefs& prefs);

// The state for the program's roaming data folder (none when it can't be resolved):
// the file read once, defaults when it is missing or unreadable. Writes nothing.
std::shared_ptr<ShellPrefsState> load_shell_prefs(const std::optional<std::filesystem::path>& folder);

// (close_to_tray, notifications), read under the state's lock.
std::pair<bool, bool> read_shell_prefs(ShellPrefsState& state);

// Reads the argument of shell_prefs_set: an object with the two keys, each a boolean or
// null (others ignored), or an array of at most two such values. The error is the JSON
// reader's message.
base::Result<PrefsPatch> decode_prefs_patch(const base::Json& value);

// Merges the patch, writes the file (through its temporary file, flushed before the
// rename) and stores the new values; on a failure nothing changes in memory. The error
// is "settings folder: ..." or "settings write: ..." with the system's text.
base::Result<Prefs> store_prefs(ShellPrefsState& state, const PrefsPatch& patch);

// The command: store_prefs, then records `shell.prefs` and sends `shell://prefs` to the
// main window; answers the new preferences.
base::Result<base::OrderedJson> shell_prefs_set(const framework::App& app, ShellPrefsState& state,
                                                const PrefsPatch& patch);

// The command: the current preferences.
base::OrderedJson shell_prefs_get(ShellPrefsState& state);

}  // namespace shell
