#pragma once
// The inbox of files handed in from the file manager or named on the command line: a
// queued list (not yet taken by the dashboard) and a taken list, newest 16 each.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "base/lockable.h"
#include "port/shared_file.h"
#include "share_in/shared_types.h"

namespace share_in {

inline constexpr std::size_t kInboxCap = 16;

// One accepted file. Only id, name, size and kind ever reach the dashboard.
struct SharedFile {
  std::string id;               // a new UUID v4 for every acceptance
  std::filesystem::path path;   // the final path; used to open the file again
  std::string name;             // the last component of `path`
  std::uint64_t size = 0;       // bytes, when accepted
  SharedKind kind = SharedKind::text;
  port::FileIdentity identity;  // when accepted
};

struct SharedFiles {
  std::vector<SharedFile> queued;  // oldest first
  std::vector<SharedFile> taken;   // oldest first
};

// Registered empty by setup; kept until the process ends.
struct ShareInbox {
  base::Lockable<SharedFiles> files;
};

// Drops the oldest entries until at most 16 remain; the rest keep their order.
void cap_share_inbox(std::vector<SharedFile>& list);

}  // namespace share_in
