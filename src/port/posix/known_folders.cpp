#include "port/known_folders.h"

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

}  // namespace port
