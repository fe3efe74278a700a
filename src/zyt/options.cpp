/*
 * Supplies the small defaults behind Options: the console writer, the choice between a fixed and
 * the process's environment, the profile folder and the base URL.
 */
#include "zyt/options.h"

#include <unistd.h>

#include "base/files.h"

namespace zyt {

void print_to_standard_error(std::string_view line) { (void)base::write_all(STDERR_FILENO, line); }

base::Env environment_of(const Options& options) {
  // A given map replaces the process's environment entirely, even when the map is empty.
  if (options.environment) return base::fixed_env(*options.environment);
  return base::process_env();
}

std::optional<std::filesystem::path> user_profile(const base::Env& env) {
  // An empty USERPROFILE counts as unset and falls through to HOME.
  if (auto profile = env.non_empty("USERPROFILE")) return std::filesystem::path(*profile);
  if (auto home = env.non_empty("HOME")) return std::filesystem::path(*home);
  return std::nullopt;
}

std::string base_url(const Options& options) { return "http://127.0.0.1:" + std::to_string(options.port); }

}  // namespace zyt
