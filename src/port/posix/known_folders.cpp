/*
 * Works out per-user folders from environment variables and the desktop's user-dirs.dirs file.
 * Base folders come from xdg_folder, a variable with a fallback under the home folder. Named ones
 * such as pictures go through user_dir, which finds the settings file with roaming_data_folder and
 * tests each line with user_dir_value. The file is read again on each call, and no folder is
 * created or checked for existence. An empty result means that no path could be determined.
 */
#include "port/known_folders.h"

#include <string>
#include <string_view>

#include "base/files.h"

namespace port {
namespace {

constexpr std::size_t kMaxUserDirsFile = 64 * 1024;

// The XDG variable when it holds an absolute path (relative values are to be ignored),
// else the fallback under $HOME.
std::optional<std::filesystem::path> xdg_folder(const base::Env& env, const char* variable, const char* under_home) {
  if (auto value = env.non_empty(variable)) {
    std::filesystem::path path(*value);
    if (path.is_absolute()) return path;
  }
  auto home = env.non_empty("HOME");
  if (!home) return std::nullopt;
  return std::filesystem::path(*home) / under_home;
}

// One line of user-dirs.dirs: XDG_<NAME>_DIR="$HOME/folder" or an absolute path in quotes.
std::optional<std::filesystem::path> user_dir_value(std::string_view line, std::string_view key,
                                                    const std::filesystem::path& home) {
  // The 3 is the shortest possible rest, an equals sign and two quotes, so front() below has a
  // character to read.
  if (!line.starts_with(key) || line.size() < key.size() + 3) return std::nullopt;
  line.remove_prefix(key.size());
  // Rejects a longer key that merely begins with this one.
  if (line.front() != '=') return std::nullopt;
  line.remove_prefix(1);
  // The closing quote must end the line; a trailing blank or comment makes the line count as no
  // setting.
  if (line.size() < 2 || line.front() != '"' || line.back() != '"') return std::nullopt;
  std::string_view value = line.substr(1, line.size() - 2);
  std::filesystem::path path;
  // For XDG_MUSIC_DIR="$HOME/Music" the value is $HOME/Music; dropping the six characters of
  // "$HOME/" leaves Music, which is joined to the home folder. No other variable is expanded.
  if (value.starts_with("$HOME/")) {
    path = home / std::string(value.substr(6));
  } else if (value.starts_with("/")) {
    path = std::string(value);
  } else {
    return std::nullopt;
  }
  // A folder set to the home folder itself means "not set" in the user's settings.
  if (path.lexically_normal() == home.lexically_normal() ||
      path.lexically_normal() == (home / "").lexically_normal()) {
    return std::nullopt;
  }
  return path;
}

// HOME is required even when XDG_CONFIG_HOME locates the file, because values may be relative to
// it. A missing file and a missing key both give an empty result.
std::optional<std::filesystem::path> user_dir(const base::Env& env, std::string_view name) {
  auto home = env.non_empty("HOME");
  auto config = roaming_data_folder(env);
  if (!home || !config) return std::nullopt;
  auto text = base::read_file(*config / "user-dirs.dirs", kMaxUserDirsFile);
  if (!text) return std::nullopt;
  std::string key = "XDG_" + std::string(name) + "_DIR";
  std::string_view rest(*text);
  std::optional<std::filesystem::path> found;
  while (!rest.empty()) {
    std::size_t end = rest.find('\n');
    // Without a final newline `end` is npos, so the line is all that remains and the next step
    // empties `rest`.
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    // The last setting of a key wins, as the shell that sources the file sees it.
    if (auto value = user_dir_value(line, key, *home)) found = value;
  }
  return found;
}

}  // namespace

std::optional<std::filesystem::path> local_data_folder(const base::Env& env) {
  return xdg_folder(env, "XDG_DATA_HOME", ".local/share");
}

std::optional<std::filesystem::path> roaming_data_folder(const base::Env& env) {
  return xdg_folder(env, "XDG_CONFIG_HOME", ".config");
}

std::optional<std::filesystem::path> cache_folder(const base::Env& env) {
  return xdg_folder(env, "XDG_CACHE_HOME", ".cache");
}

std::optional<std::filesystem::path> pictures_folder(const base::Env& env) { return user_dir(env, "PICTURES"); }

std::optional<std::filesystem::path> downloads_folder(const base::Env& env) { return user_dir(env, "DOWNLOAD"); }

std::optional<std::filesystem::path> profile_folder(const base::Env& env) {
  auto home = env.non_empty("HOME");
  if (!home) return std::nullopt;
  return std::filesystem::path(*home);
}

namespace {

// The middle part of the key in user-dirs.dirs, so the spelling must match that file: DOWNLOAD is
// singular and PUBLICSHARE is one word.
const char* user_dirs_name(UserFolder folder) {
  switch (folder) {
    case UserFolder::desktop: return "DESKTOP";
    case UserFolder::documents: return "DOCUMENTS";
    case UserFolder::downloads: return "DOWNLOAD";
    case UserFolder::music: return "MUSIC";
    case UserFolder::pictures: return "PICTURES";
    case UserFolder::public_share: return "PUBLICSHARE";
    case UserFolder::templates: return "TEMPLATES";
    case UserFolder::videos: return "VIDEOS";
  }
  return "";
}

}  // namespace

// Only the desktop has a fallback, Desktop under the home folder; for the others the caller must
// handle an empty result.
std::optional<std::filesystem::path> user_folder(UserFolder folder, const base::Env& env) {
  if (auto found = user_dir(env, user_dirs_name(folder))) return found;
  if (folder != UserFolder::desktop) return std::nullopt;
  auto home = profile_folder(env);
  if (!home) return std::nullopt;
  return *home / "Desktop";
}

// There is no fallback: a missing or relative value gives an empty result, unlike
// temporary_folder.
std::optional<std::filesystem::path> runtime_folder(const base::Env& env) {
  auto value = env.non_empty("XDG_RUNTIME_DIR");
  if (!value || (*value)[0] != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

// Yields a path in every case, since a missing or relative TMPDIR falls back to /tmp.
std::filesystem::path temporary_folder(const base::Env& env) {
  auto value = env.non_empty("TMPDIR");
  if (value && (*value)[0] == '/') return std::filesystem::path(*value);
  return "/tmp";
}

std::optional<std::filesystem::path> user_programs_folder(const base::Env& env) {
  return xdg_folder(env, "XDG_BIN_HOME", ".local/bin");
}

// Follows XDG_DATA_HOME through local_data_folder, so with only HOME=/home/u it gives
// /home/u/.local/share/fonts.
std::optional<std::filesystem::path> user_fonts_folder(const base::Env& env) {
  auto data = local_data_folder(env);
  if (!data) return std::nullopt;
  return *data / "fonts";
}

}  // namespace port
