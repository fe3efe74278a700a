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

// The user's own folders where saved files usually go. The pictures and downloads
// folders are the ones the user's folder settings name ($XDG_CONFIG_HOME/user-dirs.dirs);
// none when they name none (or only the home folder itself), or without a home folder.
std::optional<std::filesystem::path> pictures_folder(const base::Env& env = base::process_env());
std::optional<std::filesystem::path> downloads_folder(const base::Env& env = base::process_env());
// $HOME; none when it is not set.
std::optional<std::filesystem::path> profile_folder(const base::Env& env = base::process_env());

// Every user folder the desktop's folder settings can name; the desktop folder falls back
// to ~/Desktop, the others are none when the settings name none.
enum class UserFolder { desktop, documents, downloads, music, pictures, public_share, templates, videos };
std::optional<std::filesystem::path> user_folder(UserFolder folder, const base::Env& env = base::process_env());

// $XDG_RUNTIME_DIR; none when unset.
std::optional<std::filesystem::path> runtime_folder(const base::Env& env = base::process_env());
// $TMPDIR, else /tmp.
std::filesystem::path temporary_folder(const base::Env& env = base::process_env());
// Where the user's own programs go: $XDG_BIN_HOME, else ~/.local/bin.
std::optional<std::filesystem::path> user_programs_folder(const base::Env& env = base::process_env());
// The user's fonts: the local data folder's "fonts".
std::optional<std::filesystem::path> user_fonts_folder(const base::Env& env = base::process_env());

}  // namespace port
