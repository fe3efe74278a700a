#include <regex>

#include "base/text.h"
#include "zyt/options.h"
#include "zyt/records.h"

namespace zyt {
namespace {

// Stand-ins for the journal's value guards until those are linked in here.
bool is_safe_token(std::string_view text) {
  static const std::regex kSafe("^[A-Za-z0-9][A-Za-z0-9_.:+/-]{0,63}$");
  return std::regex_match(text.begin(), text.end(), kSafe);
}

std::string redact_path(const std::filesystem::path& path, const std::optional<std::filesystem::path>& profile) {
  std::string text = path.string();
  std::string prefix = "/";
  if (profile && base::starts_with_ascii_ci(text, profile->string())) {
    text = text.substr(profile->string().size());
    prefix = "~/";
  } else if (text.empty() || text.front() != '/') {
    return "unknown";
  }
  std::string out = prefix;
  int kept = 0;
  for (const auto& part : std::filesystem::path(text).relative_path()) {
    if (++kept > 12) break;
    if (out.size() > prefix.size()) out += "/";
    out += is_safe_token(part.string()) ? part.string() : "_";
  }
  return out;
}

}  // namespace

base::Json runner_exe_identity(const std::filesystem::path& program, const base::Env& env) {
  auto name = program.filename().string();
  base::Json identity = base::Json::object();
  identity["exe_name"] = !name.empty() && is_safe_token(name) ? name : "unknown";
  identity["exe_dir"] = program.has_parent_path() ? redact_path(program.parent_path(), user_profile(env)) : "unknown";
  return identity;
}

}  // namespace zyt
