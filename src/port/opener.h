#pragma once
// Handing things to the desktop: a URL to its default handler, a file shown in its folder.
//
// Threads: any thread. Neither waits for the program that opens the item.
#include <filesystem>
#include <string>

#include "base/result.h"

namespace port {

// Opens `url` with the user's default handler of its scheme. The caller decides which
// URLs may be opened; the port passes the text as one argument, never through a shell.
base::Result<void> open_url(const std::string& url);

// Opens the file manager on the folder of `path` with the item selected where the file
// manager can select.
base::Result<void> reveal_in_folder(const std::filesystem::path& path);

// Opens a folder in the file manager: shown selected in its parent where a file manager
// service answers, else the folder itself opened with the default handler of folders. A
// path that is not a folder (or is a link) is opened with its own default handler.
base::Result<void> open_folder(const std::filesystem::path& path);

}  // namespace port
