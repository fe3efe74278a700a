/*
 * Composes the program's own folder paths from the port's answers: the two data folders are the
 * user's folder joined with the app's identifier, and the resource folder is the directory the
 * executable sits in.
 */
#include "framework/paths.h"

#include "port/known_folders.h"
#include "port/program.h"

namespace framework {

std::optional<std::filesystem::path> app_local_data_folder(const App& app) {
  auto folder = port::local_data_folder(app_env(app));
  // The lookup is given the app's environment, and a user without such a folder yields no value
  // rather than an error.
  if (!folder) return std::nullopt;
  return *folder / app_info(app).identifier;
}

std::optional<std::filesystem::path> app_roaming_data_folder(const App& app) {
  auto folder = port::roaming_data_folder(app_env(app));
  if (!folder) return std::nullopt;
  return *folder / app_info(app).identifier;
}

base::Result<std::filesystem::path> resource_folder() {
  auto executable = port::executable_path();
  if (!executable) return base::fail(executable.error());
  return executable->parent_path();
}

}  // namespace framework
