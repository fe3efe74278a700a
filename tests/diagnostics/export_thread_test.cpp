/*
 * Runs the export thread's body against the process-wide journal and checks what the headless port
 * was asked to show. One test goes through four stages in order: no journal, a good export, a
 * failed one and a relative folder. They share a single published store, so each stage has to undo
 * what the one before left in it.
 */
#include "diagnostics/export_thread.h"

#include <gtest/gtest.h>

#include "base/thread.h"
#include "diagnostics/writer.h"
#include "export_fixture.h"
#include "journal_fixture.h"
#include "port/headless/control.h"

namespace {

// Joining before returning means the effects and records are complete when the caller checks them.
void run_on_its_thread() {
  base::Thread thread = base::spawn_thread("tray-export", diagnostics::export_thread_body);
  thread.join();
}

// Keeps only the reveal requests, so other effects of the port don't disturb the comparisons.
std::vector<std::string> reveals() {
  std::vector<std::string> found;
  for (const auto& effect : port::headless::effects()) {
    if (effect.starts_with("reveal_in_folder")) found.push_back(effect);
  }
  return found;
}

TEST(ExportThread, ExportsTheProcessJournalAndShowsTheBundle) {
  port::headless::reset();
  // Before the journal is open the body does nothing.
  run_on_its_thread();
  EXPECT_TRUE(port::headless::effects().empty());

  diagnostics_testing::TestJournal journal;
  journal.store->build = diagnostics_testing::kExportBuild;
  // Publishing works once per process, so the stages below change this store rather than publish
  // another.
  ASSERT_TRUE(diagnostics::publish_store(journal.store));
  run_on_its_thread();
  auto bundles = diagnostics_testing::folder_names(journal.temp / "export");
  ASSERT_EQ(bundles.size(), 1u);
  EXPECT_EQ(reveals(), std::vector<std::string>{"reveal_in_folder " + (journal.temp / "export" / bundles[0]).string()});
  EXPECT_EQ(journal.records().back()["kind"], "diagnostics.exported");

  // A failed export is recorded by the export itself and shows nothing.
  port::headless::reset();
  // The bad hook name stays in the store and would fail later exports as well, so the hooks are
  // cleared before the last stage.
  diagnostics::set_hook_status(*journal.store, "Panic.Hook", "installed");
  run_on_its_thread();
  EXPECT_EQ(reveals(), std::vector<std::string>{});
  EXPECT_EQ(journal.records().back()["kind"], "diagnostics.export_failed");

  // A diagnostics folder given as a relative path: the file manager is handed the bundle's
  // absolute path all the same.
  port::headless::reset();
  // Removes the first bundle, so the count of one below can only be the new export.
  std::filesystem::remove_all(journal.temp / "export");
  (*journal.store->hooks.lock()).clear();
  journal.store->dir = std::filesystem::relative(journal.temp.path());
  ASSERT_TRUE(journal.store->dir->is_relative());
  run_on_its_thread();
  bundles = diagnostics_testing::folder_names(journal.temp / "export");
  ASSERT_EQ(bundles.size(), 1u);
  ASSERT_EQ(reveals().size(), 1u);
  // Cuts off the effect's name and the space after it, leaving the path.
  std::filesystem::path shown = reveals()[0].substr(std::string_view("reveal_in_folder ").size());
  EXPECT_TRUE(shown.is_absolute()) << shown;
  // Compares the files themselves, so a different spelling of the same path still passes.
  EXPECT_TRUE(std::filesystem::equivalent(shown, journal.temp / "export" / bundles[0])) << shown;
}

}  // namespace
