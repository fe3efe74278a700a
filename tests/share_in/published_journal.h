#pragma once
// The process's journal for tests of records written through diagnostics::record: one
// test journal published for the whole test process (every test runs in its own).
#include <string>
#include <vector>

#include "base/json.h"
#include "diagnostics/journal_fixture.h"
#include "diagnostics/writer.h"

namespace files_testing {

inline diagnostics_testing::TestJournal& published_journal() {
  static diagnostics_testing::TestJournal* journal = [] {
    auto* made = new diagnostics_testing::TestJournal();
    diagnostics::publish_store(made->store);
    return made;
  }();
  return *journal;
}

// The own fields of every record of `kind` so far, in order.
inline std::vector<base::Json> recorded(const std::string& kind) {
  std::vector<base::Json> found;
  for (auto record : published_journal().records()) {
    if (record["kind"] != kind) continue;
    for (const char* envelope : {"ts", "launch_id", "seq", "component", "kind"}) record.erase(envelope);
    found.push_back(record);
  }
  return found;
}

}  // namespace files_testing
