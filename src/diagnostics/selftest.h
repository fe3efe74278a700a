#pragma once
// The self-test of the diagnostics machinery: it proves the journal's guarantees on a
// journal of its own in a fresh folder and never touches the live journal.
#include <filesystem>
#include <string_view>

#include "base/json.h"

namespace diagnostics {

inline constexpr std::string_view kRefusedExistingPath = "refused_existing_path";
inline constexpr std::string_view kCannotCreateDir = "cannot_create_dir";

// Creates `folder` and runs the checks on journals inside it; the receipt
// {"checks": {name: passed}, "format": 1, "ok": all passed}. When something already exists
// at `folder`, or it can't be created, the refusal {"error": code, "ok": false}.
base::Json run_selftest(const std::filesystem::path& folder);

}  // namespace diagnostics
