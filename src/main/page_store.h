#pragma once
// The in-memory page store of the `ovpage` plugin: HTML pages the dashboard hands over,
// served under their own URLs. Start-up registers it empty at the plugin's setup.
#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <utility>

#include "base/clock.h"
#include "base/lockable.h"
#include "framework/app.h"

namespace shell {

struct StoredPages {
  std::deque<std::string> order;  // page ids, least recently stored or served first
  std::map<std::string, std::pair<std::string, base::Instant>> pages;  // id -> (html, stored at)
  std::uint64_t total_bytes = 0;
};

struct PageStore {
  base::Lockable<StoredPages> pages;
};

// The setup hook of `ovpage`: registers an empty PageStore unless one is registered.
base::Result<void> page_store_setup(framework::App& app);

}  // namespace shell
