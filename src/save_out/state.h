#pragma once
// The paths that save_file wrote during this run: the only ones reveal_saved reveals.
#include <filesystem>
#include <set>

#include "base/lockable.h"

namespace save_out {

struct Saved {
  base::Lockable<std::set<std::filesystem::path>> paths;  // empty at start
};

}  // namespace save_out
