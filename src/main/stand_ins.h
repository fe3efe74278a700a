#pragma once
// The answer the shell gives for a subsystem that is not part of this program. Every
// subsystem is built now; the text stays for the commands a later one may add.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/json.h"
#include "base/lockable.h"
#include "main/command_call.h"
#include "base/result.h"
#include "framework/app.h"

namespace shell {

// The answer of every command whose subsystem is not part of this program yet.
inline constexpr std::string_view kNotBuiltSuffix = " is not available in this build";

}  // namespace shell
