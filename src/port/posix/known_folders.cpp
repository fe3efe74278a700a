#include "port/known_folders.h"

#include <fstream>
#include <string>

namespace port {
namespace {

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

namespace {

const char* user_dirs_key(UserFolder folder) {
  switch (folder) {
    case UserFolder::desktop: return "XDG_DESKTOP_DIR";
    case UserFolder::documents: return "XDG_DOCUMENTS_DIR";
    case UserFolder::downloads: return "XDG_DOWNLOAD_DIR";
    case UserFolder::music: return "XDG_MUSIC_DIR";
    case UserFolder::pictures: return "XDG_PICTURES_DIR";
    case UserFolder::public_share: return "XDG_PUBLICSHARE_DIR";
    case UserFolder::templates: return "XDG_TEMPLATES_DIR";
    case UserFolder::videos: return "XDG_VIDEOS_DIR";
  }
  return "";
}

// One line of user-dirs.dirs: KEY="$HOME/Folder" or KEY="/absolute/folder".
std::optional<std::filesystem::path> user_dirs_value(const std::string& line, const std::string& key,
                                                     const std::string& home) {
  if (line.rfind(key + "=\"", 0) != 0 || line.size() < key.size() + 3 || line.back() != '"') return std::nullopt;
  std::string value = line.substr(key.size() + 2, line.size() - key.size() - 3);
  if (value.rfind("$HOME", 0) == 0) {
    std::string rest = value.substr(5);
    if (!rest.empty() && rest[0] != '/') return std::nullopt;
    // "$HOME/" alone names the home folder itself, which the desktop uses for "none".
    if (rest.empty() || rest == "/") return std::nullopt;
    return std::filesystem::path(home + rest);
  }
  if (value.empty() || value[0] != '/') return std::nullopt;
  return std::filesystem::path(value);
}

}  // namespace

std::optional<std::filesystem::path> user_folder(UserFolder folder, const base::Env& env) {
  auto home = env.non_empty("HOME");
  if (!home) return std::nullopt;
  if (auto config = roaming_data_folder(env)) {
    std::ifstream file(*config / "user-dirs.dirs");
    std::string line;
    std::optional<std::filesystem::path> found;
    while (std::getline(file, line)) {
      if (auto value = user_dirs_value(line, user_dirs_key(folder), *home)) found = value;
    }
    if (found) return found;
  }
  if (folder == UserFolder::desktop) return std::filesystem::path(*home) / "Desktop";
  return std::nullopt;
}

std::optional<std::filesystem::path> runtime_folder(const base::Env& env) {
  auto value = env.non_empty("XDG_RUNTIME_DIR");
  if (!value || (*value)[0] != '/') return std::nullopt;
  return std::filesystem::path(*value);
}

std::filesystem::path temporary_folder(const base::Env& env) {
  auto value = env.non_empty("TMPDIR");
  if (value && (*value)[0] == '/') return std::filesystem::path(*value);
  return "/tmp";
}

std::optional<std::filesystem::path> user_programs_folder(const base::Env& env) {
  return xdg_folder(env, "XDG_BIN_HOME", ".local/bin");
}

std::optional<std::filesystem::path> user_fonts_folder(const base::Env& env) {
  auto data = local_data_folder(env);
  if (!data) return std::nullopt;
  return *data / "fonts";
}

}  // namespace port
