#pragma once
// The judgment of a helper's answer, and the foreground grant a launch may carry.
#include <cstdint>
#include <string_view>

#include "base/json.h"
#include "base/result.h"

namespace window_picker {

inline constexpr std::string_view kUnreadableAnswer = "The app picker helper returned an unreadable response";
inline constexpr std::string_view kCouldNotComplete = "The app picker helper could not complete this request";
inline constexpr std::string_view kInvalidAnswer = "The app picker helper returned an invalid response";
inline constexpr std::size_t kErrorTextLimit = 1000;  // characters

inline constexpr std::string_view kInvalidProcess = "Invalid window runtime process";
inline constexpr std::string_view kGrantRefusedPrefix = "Windows did not allow window switching: ";

// The answer as the dashboard gets it: an object with a boolean "supported" or "ok";
// its own "error" text (at most 1000 characters) wins over everything else. The value
// keeps the helper's key order.
base::Result<base::OrderedJson> parse_picker_answer(std::uint32_t exit_code, std::string_view answer);

// Lets process `pid` bring its window to the front; refuses 0 and 0xFFFFFFFF (every
// process) without asking the system.
base::Result<void> allow_foreground_for(std::uint32_t pid);

}  // namespace window_picker
