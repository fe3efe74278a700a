#pragma once
// Reading a command's arguments by key from the JSON object a page passed. A missing key
// or a value of the wrong type is the invalid-argument failure, which names the key and
// the command, then the reason.
#include <string>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace diagnostics {

// The boolean under `key`.
base::Result<bool> bool_argument(const base::Json& arguments, std::string_view command, std::string_view key);

// The string under `key`.
base::Result<std::string> text_argument(const base::Json& arguments, std::string_view command, std::string_view key);

// The value under `key`, whatever it is (null included).
base::Result<base::Json> any_argument(const base::Json& arguments, std::string_view command, std::string_view key);

}  // namespace diagnostics
