// The diagnostics modes as the product runs them: the program's own entry (start-up on
// the headless port) in a child process, with its environment, exit code and output.
#include <gtest/gtest.h>

#include <optional>
#include <variant>

#include "base/json.h"
#include "export_fixture.h"
#include "journal_fixture.h"
#include "port/process.h"
#include "support/temp_dir.h"

namespace {

using diagnostics_testing::folder_names;
using testing_support::read_text;

struct ChildRun {
  // Stays -1 when the child could not be started or its exit status could not be had, so it
  // matches none of the codes the tests expect.
  int code = -1;
  std::string output;  // standard output and standard error together
};

struct Computer {
  // Must be declared before the live folder, whose initialiser uses it.
  testing_support::TempDir temp;
  std::filesystem::path live = temp / "diagnostics";
  std::string launch = diagnostics_testing::launch_name(diagnostics_testing::kSampleTime, 1);

  // One launch file with one record gives an export something to bundle and gives the journal
  // check a known starting state.
  Computer() {
    diagnostics_testing::write_launch_file(live / "launches", launch,
                                           {R"({"kind":"launch.start","ts":"2026-03-04T05:06:07.891Z"})"});
  }

  ChildRun run(std::vector<std::string> arguments, bool with_live_folder = true) const {
    auto spawned = start(std::move(arguments), with_live_folder, temp / "child-output");
    if (!spawned) return {};
    // The output is read only after the child has ended, so it is complete. The file is then
    // removed, which leaves nothing behind for the next run.
    auto status = port::wait_exit(*spawned->child);
    ChildRun run{status ? status->code : -1, read_text(temp / "child-output")};
    std::filesystem::remove(temp / "child-output");
    return run;
  }

  // The program started with the arguments, its output going to `output_path`.
  std::optional<port::Spawned> start(std::vector<std::string> arguments, bool with_live_folder,
                                     const std::filesystem::path& output_path) const {
    port::SpawnRequest request;
    request.program = OV_MODES_PROGRAM;
    request.arguments = std::move(arguments);
    // The environment starts from an empty map, not from the test's own, so a HOME set on the
    // machine is not among the variables handed over here.
    request.base_environment = std::map<std::string, std::string>{};
    if (with_live_folder) {
      // Both variables are set together or not at all; without them the child is given no place
      // for a live folder.
      request.base_environment->emplace("ORVANTIDE_DIAGNOSTICS_DIR", live.string());
      request.base_environment->emplace("HOME", temp.path().string());
    }
    auto output = port::open_output_file(output_path);
    if (!output) return std::nullopt;
    // Both streams share one open file, so a single comparison with an empty text shows that
    // neither was written to.
    request.standard_output = port::StreamTarget::to_file(*output);
    request.standard_error = port::StreamTarget::to_file(*output);
    auto spawned = port::spawn_process(request);
    if (!std::holds_alternative<port::Spawned>(spawned)) return std::nullopt;
    // The caller receives the running child and waits for it itself, which lets several run at the
    // same time.
    return std::move(std::get<port::Spawned>(spawned));
  }

  // The modes open no journal: the live folder holds what it held before.
  void expect_journal_untouched() const {
    EXPECT_EQ(folder_names(live / "launches"), std::vector<std::string>{launch});
  }
};

// Compares key names only, as values such as times and paths differ from run to run. The expected
// lists are in alphabetical order, and text that is not JSON makes the parse throw and the test
// fail.
std::vector<std::string> keys_of(const std::string& text) {
  std::vector<std::string> keys;
  base::Json parsed = base::Json::parse(text);
  for (const auto& [key, value] : parsed.items()) keys.push_back(key);
  return keys;
}

// Code 2 is for no folder given, 3 for the live folder, 4 for a folder that already exists, 1 for
// one that cannot be created because its parent is a regular file, and 0 for a fresh one.
TEST(ModesProcess, SelftestExitCodes) {
  Computer computer;
  std::filesystem::create_directories(computer.temp / "already-there");
  testing_support::write_text(computer.temp / "a-file", "x");
  struct Case {
    std::vector<std::string> arguments;
    int code;
  } cases[] = {
      {{"--diagnostics-selftest"}, 2},
      {{"--diagnostics-selftest", computer.live.string()}, 3},
      {{"--diagnostics-selftest", (computer.temp / "already-there").string()}, 4},
      {{"--diagnostics-selftest", (computer.temp / "a-file" / "below").string()}, 1},
      {{"--diagnostics-selftest", (computer.temp / "fresh").string()}, 0},
  };
  for (const auto& c : cases) {
    ChildRun run = computer.run(c.arguments);
    EXPECT_EQ(run.code, c.code) << c.arguments.back();
    // Failures are silent as well: the exit code is all that the caller gets to see.
    EXPECT_EQ(run.output, "") << c.arguments.back();
  }
  EXPECT_EQ(keys_of(read_text(computer.temp / "fresh" / "selftest-receipt.json")),
            (std::vector<std::string>{"checks", "format", "ok"}));
  // The refused folder must still be empty, without even a receipt for the failed run.
  EXPECT_EQ(folder_names(computer.temp / "already-there"), std::vector<std::string>{});
  computer.expect_journal_untouched();
}

// An export goes to the live folder's own export folder unless another is named. Each outcome has
// its own code: 0 for written, 1 for a bundle that failed, 2 when there is no live folder to
// export from.
TEST(ModesProcess, ExportExitCodes) {
  Computer computer;
  ChildRun written = computer.run({"--diagnostics-export"});
  EXPECT_EQ(written.code, 0);
  EXPECT_EQ(written.output, "");
  EXPECT_EQ(keys_of(read_text(computer.live / "export" / "last-export.json")),
            (std::vector<std::string>{"bytes", "exported_at", "launches", "ok", "path"}));

  // Enough varied content to push the bundle over the 65,536 bytes allowed below.
  diagnostics_testing::write_launch_file(computer.live / "launches",
                                         diagnostics_testing::launch_name(diagnostics_testing::kSampleTime, 2),
                                         diagnostics_testing::noisy_records(2000));
  auto chosen = computer.temp / "chosen";
  ChildRun failed;
  {
    // Inherited by the child: its bundle outgrows the limit.
    diagnostics_testing::FileSizeLimit limit(65'536);
    // The limit lasts only for this block, so the files handled afterwards are not bound by it.
    failed = computer.run({"--diagnostics-export", chosen.string()});
  }
  EXPECT_EQ(failed.code, 1);
  EXPECT_EQ(failed.output, "");
  // The summary is small enough to be written under the same limit. It carries a code in place of
  // the bundle's size, launches and path.
  EXPECT_EQ(keys_of(read_text(chosen / "last-export.json")), (std::vector<std::string>{"code", "exported_at", "ok"}));

  ChildRun no_folder = computer.run({"--diagnostics-export", (computer.temp / "elsewhere").string()}, false);
  EXPECT_EQ(no_folder.code, 2);
  EXPECT_EQ(no_folder.output, "");
  // The export gives up before it creates the folder it was asked to write to.
  EXPECT_FALSE(std::filesystem::exists(computer.temp / "elsewhere"));

  EXPECT_EQ(folder_names(computer.live / "launches").size(), 2u) << "no launch file of the runs themselves";
}

TEST(ModesProcess, ConcurrentExportsLeaveASummaryThatNamesABundleThatIsThere) {
  Computer computer;
  diagnostics_testing::write_launch_file(computer.live / "launches",
                                         diagnostics_testing::launch_name(diagnostics_testing::kSampleTime, 2),
                                         diagnostics_testing::noisy_records(300));
  constexpr int kExports = 8;
  std::vector<port::Spawned> children;
  for (int i = 0; i < kExports; ++i) {
    // Each child writes to its own output file, so no two of them share one.
    auto child = computer.start({"--diagnostics-export"}, true, computer.temp / ("output-" + std::to_string(i)));
    ASSERT_TRUE(child);
    children.push_back(std::move(*child));
  }
  // Waiting starts only after all eight have been started, which leaves them free to overlap.
  for (auto& child : children) {
    auto status = port::wait_exit(*child.child);
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 0);
  }
  auto summary = base::Json::parse(read_text(computer.live / "export" / "last-export.json"));
  EXPECT_EQ(summary["ok"], true);
  // Whichever export wrote the summary last, the bundle it names must not have been removed or
  // replaced by another one.
  EXPECT_TRUE(std::filesystem::exists(summary["path"].get<std::string>())) << summary.dump();
  // Every temporary file was renamed into place or removed.
  for (const auto& name : folder_names(computer.live / "export")) {
    EXPECT_TRUE(name == "last-export.json" || name.ends_with(".zip")) << name;
  }
}

}  // namespace
