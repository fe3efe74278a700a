#pragma once
// The user's application-data folders, from the environment: where the program keeps
// its local data (the journal), its roaming data (preferences, the update marker) and
// its cache (staged updates).
#include <filesystem>
#include <optional>

#include "base/env.h"

namespace port {

// $XDG_DATA_HOME, else ~/.local/share; none without a home folder.
std::optional<std::filesystem::path> local_data_folder(const base::Env& env = base::process_env());

// $XDG_CONFIG_HOME, else ~/.config; none without a home folder.
std::optional<std::filesystem::path> roaming_data_folder(const base::Env& env = base::process_env());

// $XDG_CACHE_HOME, else ~/.cache; none without a home folder.
std::optional<std::filesystem::path> cache_folder(const base::Env& env = base::process_env());

}  // namespace port
