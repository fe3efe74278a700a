#pragma once
// The desktop's text clipboard.
//
// Threads: UI thread only.
#include <optional>
#include <string>

#include "base/result.h"

namespace port {

// The clipboard's text; none when it holds no text.
base::Result<std::optional<std::string>> read_clipboard_text();
base::Result<void> write_clipboard_text(const std::string& text);

}  // namespace port
