#pragma once
// The runtime token: written by the runtime into the user's home, read anew by the shell
// for every authenticated request.
#include <filesystem>
#include <string>

#include "base/env.h"
#include "base/result.h"

namespace zyt {

// <home>/.rarevi/zyt-token.json, home being USERPROFILE or else HOME; none without either.
std::optional<std::filesystem::path> runtime_token_file(const base::Env& env);

// The token text, or the user-facing reason why there is none.
base::Result<std::string> read_runtime_token(const base::Env& env);

}  // namespace zyt
