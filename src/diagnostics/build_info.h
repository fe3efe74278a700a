#pragma once
// The build identity: fixed when the program is built, recorded in every launch.
#include <string>

namespace diagnostics {

struct BuildInfo {
  std::string desktop_version;  // "0.1.54"
  std::string build_git_sha;    // first 12 lower-case hex digits of the source revision
  std::string target;           // "<os>-<arch>" of the build, e.g. "linux-x86_64"
  std::string profile;          // "release"
};

// A fresh copy of this build's identity.
BuildInfo build_info();

}  // namespace diagnostics
