/*
 * Gathers the build_identity constants into one value, joining system and architecture with a
 * hyphen.
 */
#include "diagnostics/build_info.h"

#include "diagnostics/build_identity.h"

namespace diagnostics {

BuildInfo build_info() {
  using namespace build_identity;
  return BuildInfo{kDesktopVersion, kGitSha, std::string(kTargetOs) + "-" + kTargetArch, kProfile};
}

}  // namespace diagnostics
