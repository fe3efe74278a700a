/*
 * Runs the self-test against real temporary folders and compares the whole receipt it returns. A
 * folder that does not exist yet gets a full run, after which the files left in it are counted. A
 * path that is already taken, or that cannot be created, gets a refusal with an error code, and
 * what was there before must stay as it was.
 */
#include "diagnostics/selftest.h"

#include <unistd.h>

#include <gtest/gtest.h>

#include "diagnostics/launch_files.h"
#include "export_fixture.h"
#include "support/temp_dir.h"

namespace {

using diagnostics::run_selftest;
using diagnostics_testing::folder_names;
using testing_support::TempDir;

TEST(Selftest, PassesEveryCheckOnJournalsOfItsOwnInsideTheFolder) {
  TempDir temp;
  // Neither the folder nor its parent exists, so the run has to create both levels.
  auto folder = temp / "missing-parent" / "selftest";
  auto receipt = run_selftest(folder);
  EXPECT_EQ(receipt, (base::Json{{"checks",
                                  {{"capped", true},
                                   {"exported", true},
                                   {"rate_limited", true},
                                   {"read_back", true},
                                   {"rejects_free_text", true},
                                   {"retention", true},
                                   {"status", true}}},
                                 {"format", 1},
                                 {"ok", true}}))
      << receipt.dump();
  // Everything it wrote is inside the folder: two launch files of its own, the bundle of
  // the first, and the journal retention was tried on.
  EXPECT_EQ(folder_names(temp.path()), std::vector<std::string>{"missing-parent"});
  EXPECT_EQ(folder_names(folder), (std::vector<std::string>{"export", "launches", "retention"}));
  EXPECT_EQ(diagnostics::list_launch_files(folder / "launches").size(), 2u);
  EXPECT_EQ(folder_names(folder / "export").size(), 1u);
  // Retention stops at 40 files, the max_launch_files limit that the status reply reports.
  EXPECT_EQ(diagnostics::list_launch_files(folder / "retention" / "launches").size(), 40u);
}

TEST(Selftest, RefusesAnythingAtThePathAndAFolderItCannotCreate) {
  TempDir temp;
  std::filesystem::create_directories(temp / "empty-folder");
  testing_support::write_text(temp / "a-file", "x");
  ::symlink((temp / "nowhere").c_str(), (temp / "dangling-link").c_str());
  struct Case {
    std::filesystem::path folder;
    const char* code;
  } cases[] = {
      {temp / "empty-folder", "refused_existing_path"},
      {temp / "a-file", "refused_existing_path"},
      {temp / "dangling-link", "refused_existing_path"},
      {temp / "a-file" / "below", "cannot_create_dir"},
  };
  for (const auto& c : cases) {
    // The receipt is compared whole, so a refusal must not carry a "checks" key.
    EXPECT_EQ(run_selftest(c.folder), (base::Json{{"error", c.code}, {"ok", false}})) << c.folder;
  }
  EXPECT_EQ(folder_names(temp / "empty-folder"), std::vector<std::string>{});
  // std::filesystem::exists follows links and calls a dangling one absent; the refusal above shows
  // that the link itself counts as something at the path.
  EXPECT_FALSE(std::filesystem::exists(temp / "nowhere"));
}

}  // namespace
