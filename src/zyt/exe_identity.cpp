/*
 * Describes a runner's program for the records without exposing raw paths: a file name that isn't
 * a safe token becomes "unknown", and the folder is redacted against the user's profile, when one
 * is known.
 */
#include "diagnostics/guards.h"
#include "zyt/options.h"
#include "zyt/records.h"

namespace zyt {

base::Json runner_exe_identity(const std::filesystem::path& program, const base::Env& env) {
  auto name = program.filename().string();
  base::Json identity = base::Json::object();
  identity["exe_name"] = diagnostics::is_safe_token(name) ? name : "unknown";
  if (program.has_parent_path()) {
    auto profile = user_profile(env);
    std::optional<std::string> profile_text;
    if (profile) profile_text = profile->string();
    identity["exe_dir"] = diagnostics::redact_path(program.parent_path().string(), profile_text);
  } else {
    identity["exe_dir"] = "unknown";
  }
  return identity;
}

}  // namespace zyt
