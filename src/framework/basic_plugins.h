#pragma once
// The framework's plugins whose behaviour is small: clipboard text, the shell plugin, the
// opener and the process plugin.
//
// Threads: their commands arrive on an IPC worker thread; clipboard work is posted to the
// UI thread and answered there.
#include <functional>
#include <optional>
#include <string>

#include "framework/app.h"
#include "framework/invoke.h"
#include "framework/plugin.h"

namespace framework {

// "clipboard-manager": read_text (answers the text) and write_text {text}.
Plugin clipboard_plugin();

// "shell": no command of it is offered.
Plugin shell_plugin();

// Decides whether the opener may open `url` (with the named program, or none) for a call.
using OpenUrlCheck = std::function<bool(const Invoke& call, const std::string& url,
                                        const std::optional<std::string>& with)>;

// Admits only mailto:, tel:, http:// and https:// URLs opened with the default handler.
bool default_open_url_check(const Invoke& call, const std::string& url,
                            const std::optional<std::string>& with);

// "opener": open_url {url, with?} through the system after `check`; open_path and
// reveal_item_in_dir are not offered to pages.
Plugin opener_plugin(OpenUrlCheck check = default_open_url_check);

// Opens the file manager on the folder of `path` with the item selected.
base::Result<void> reveal_item_in_dir(const std::string& path);

// "process": exit {code} and restart.
Plugin process_plugin();

}  // namespace framework
