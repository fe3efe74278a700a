/*
 * Finds the shipped interpreter and sources by testing candidate folders in a fixed order, with
 * one helper giving the same layout to the search and to the fallback.
 */
#include "zyt/shipped_runtime.h"

#include <array>
#include <system_error>

#include "port/process.h"

namespace zyt {
namespace {

// Tried in this order; the first is one piece with a forward slash.
constexpr std::array<const char*, 2> kCandidateRoots{"resources/zyt-runtime", "zyt-runtime"};

Paths paths_in(const std::filesystem::path& root) {
  return Paths{root / shipped_python_relpath(), root / "zyt"};
}

}  // namespace

std::filesystem::path shipped_python_relpath() { return port::kShippedInterpreter; }

base::Result<Paths> find_shipped_runtime(const std::filesystem::path& resource_dir) {
  std::string looked_in;
  for (const char* candidate : kCandidateRoots) {
    std::filesystem::path root = resource_dir / candidate;
    Paths paths = paths_in(root);
    // With an error code the checks return false on an unreadable path instead of throwing, so the
    // search moves on to the next root.
    std::error_code error;
    if (std::filesystem::is_regular_file(paths.interpreter, error) &&
        std::filesystem::is_directory(paths.source_dir / "src" / "zyt", error)) {
      return paths;
    }
    // For /opt/app the list ends up as "/opt/app/resources/zyt-runtime, /opt/app/zyt-runtime".
    if (!looked_in.empty()) looked_in += ", ";
    looked_in += root.string();
  }
  return base::fail("bundled zyt runtime not found (looked in " + looked_in + ")");
}

Paths expected_shipped_runtime(const std::filesystem::path& resource_dir) {
  return paths_in(resource_dir / kCandidateRoots[0]);
}

}  // namespace zyt
