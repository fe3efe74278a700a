/*
 * Follows the process-wide recording functions from before a journal is published to after it.
 * Early records vanish without being counted as dropped, the first published store receives what
 * follows, and a second store is refused.
 */
#include <gtest/gtest.h>

#include "diagnostics/writer.h"
#include "journal_fixture.h"

namespace {

// The process-wide journal can be published once, so this binary holds this one test.
TEST(FrontDoors, DiscardUntilAStoreIsPublishedThenWriteToIt) {
  ASSERT_EQ(diagnostics::global_store(), nullptr);
  diagnostics::record("shell.early", base::Json::object());
  diagnostics::record_critical("shell.early", base::Json::object());

  diagnostics_testing::TestJournal journal;
  EXPECT_TRUE(diagnostics::publish_store(journal.store));
  EXPECT_EQ(diagnostics::global_store(), journal.store);
  // A different store is refused as well; the records below still reach the first one.
  EXPECT_FALSE(diagnostics::publish_store(std::make_shared<diagnostics::DiagnosticsStore>()));
  EXPECT_EQ(journal.store->dropped.load() + journal.store->writer.dropped, 0u);

  diagnostics::record("shell.setup", {{"ok", true}});
  diagnostics::record_critical("shutdown.intent", {{"reason", "user_quit"}});
  auto records = journal.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0]["kind"], "shell.setup");
  EXPECT_EQ(records[1]["kind"], "shutdown.intent");
  // Numbering starts with the first record that reached the store, so the two early ones used up
  // no numbers.
  EXPECT_EQ(records[1]["seq"], 2);
}

}  // namespace
