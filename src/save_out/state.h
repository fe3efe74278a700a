#pragma once
// The paths that save_file wrote during this run: the only ones reveal_saved reveals.
#include <filesystem>
#include <map>
#include <string>

#include "base/lockable.h"

namespace save_out {

struct Saved {
  // Each written path as the save dialog gave it, under its comparison key
  // (saved_path_key), so that equal paths are one element.
  base::Lockable<std::map<std::string, std::filesystem::path>> paths;  // empty at start
};

}  // namespace save_out
