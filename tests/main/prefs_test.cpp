// The shell's preferences: reading the file at start, the argument of a change, the file
// written, and what a failed write leaves behind.
#include <gtest/gtest.h>

#include "framework/windows.h"
#include "main/prefs.h"
#include "main/shell_harness.h"
#include "port/headless/control.h"
#include "support/temp_dir.h"

namespace {

using shell::Prefs;
using testing_support::read_text;
using testing_support::write_text;

// A field that is absent, null or unknown leaves its default of true, but one recognised field of
// the wrong type discards the whole file. So close_to_tray false beside notifications 0 gives true
// and true, not false and true. In an array the position decides: the first element is
// close_to_tray, the second notifications, and a third makes the whole array unusable.
TEST(ParsePrefsTest, ReadsObjectsAndPairsAndFallsBackToDefaults) {
  struct Case {
    std::string file;
    Prefs prefs;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"close_to_tray": false, "notifications": false})", {false, false}},
           {R"({"notifications": false})", {true, false}},
           {R"({"close_to_tray": false, "theme": {"x": [1, 2]}})", {false, true}},
           {"\r\n\t {\"close_to_tray\": false} \n", {false, true}},
           {"[false]", {false, true}},
           {"[true, false]", {true, false}},
           {"[]", {true, true}},
           {"{}", {true, true}},
           {R"({"close_to_tray": null})", {true, true}},
           {R"({"close_to_tray": false, "close_to_tray": true})", {true, true}},
           {R"({"close_to_tray": false, "notifications": 0})", {true, true}},
           {"[true, true, true]", {true, true}},
           {"[false, 1]", {true, true}},
           {R"("yes")", {true, true}},
           {"false", {true, true}},
           {"", {true, true}},
           {"{\"close_to_tray\": false} x", {true, true}},
           {"{\"close_to_tray\": false", {true, true}},
           // Only spaces, tabs, line feeds and carriage returns may come first.
           {"\xEF\xBB\xBF{\"close_to_tray\": false}", {true, true}},
           {"\f{\"close_to_tray\": false}", {true, true}},
       }) {
    // The file text is printed on a mismatch because the rows have no names of their own.
    EXPECT_EQ(shell::parse_prefs(c.file), c.prefs) << c.file;
  }
}

TEST(LoadShellPrefsTest, ReadsTheFileOnceAndWritesNothing) {
  testing_support::TempDir temp;
  // Without a folder there is nowhere to read from or write to, so the state has no path and holds
  // the defaults.
  auto no_folder = shell::load_shell_prefs(std::nullopt);
  EXPECT_FALSE(no_folder->path);
  EXPECT_EQ(*no_folder->prefs.lock(), (Prefs{true, true}));

  auto missing = shell::load_shell_prefs(temp / "app");
  EXPECT_EQ(missing->path, temp / "app" / "shell-prefs.json");
  EXPECT_EQ(*missing->prefs.lock(), (Prefs{true, true}));
  // Loading must not create the folder. It first appears when something is stored, or here when
  // the test writes a file into it.
  EXPECT_FALSE(std::filesystem::exists(temp / "app"));

  write_text(temp / "app" / "shell-prefs.json", "not json");
  auto broken = shell::load_shell_prefs(temp / "app");
  EXPECT_EQ(*broken->prefs.lock(), (Prefs{true, true}));
  // A file that can't be parsed counts as the defaults in memory but stays byte for byte on disk;
  // loading never repairs it.
  EXPECT_EQ(read_text(temp / "app" / "shell-prefs.json"), "not json");

  write_text(temp / "app" / "shell-prefs.json", "[false]");
  // The one-element array sets only close_to_tray, and notifications falls back to true. The pair
  // is in the order close_to_tray, notifications.
  EXPECT_EQ(shell::read_shell_prefs(*shell::load_shell_prefs(temp / "app")), std::make_pair(false, true));
}

// What lies at the file's place is read only when it is a small regular file; anything
// else is an unreadable file (both preferences on), and nothing waits for a writer.
TEST(LoadShellPrefsTest, OnlyASmallRegularFileIsRead) {
  // The text turns one preference off, so a result of both on shows that the content was not used.
  // With a text equal to the defaults the checks below would prove nothing.
  const std::string off = R"({"close_to_tray": false})";
  for (const auto& odd : testing_support::odd_files(off, 65536)) {
    SCOPED_TRACE(odd.what);
    // Each kind of entry gets a folder of its own, so nothing placed by one round is there in the
    // next.
    testing_support::TempDir temp;
    std::filesystem::create_directories(temp / "app");
    odd.place(temp / "app" / "shell-prefs.json");
    auto state = shell::load_shell_prefs(temp / "app");
    EXPECT_EQ(*state->prefs.lock(), (Prefs{true, true}));
    // The path is kept even when the entry can't be read, so the state still knows where a later
    // change is to be written.
    EXPECT_EQ(state->path, temp / "app" / "shell-prefs.json");
  }
  {
    testing_support::TempDir temp;
    std::filesystem::create_directories(temp / "app" / "shell-prefs.json");  // a folder
    EXPECT_EQ(*shell::load_shell_prefs(temp / "app")->prefs.lock(), (Prefs{true, true}));
  }
  testing_support::TempDir temp;
  // The object is 24 characters long, so 65512 spaces bring the file to 65536. A file of exactly
  // that size is still read, and trailing spaces do not make it invalid.
  write_text(temp / "app" / "shell-prefs.json", off + std::string(65536 - off.size(), ' '));  // exactly the cap
  EXPECT_EQ(*shell::load_shell_prefs(temp / "app")->prefs.lock(), (Prefs{false, true}));
}

// The file form is indented with two spaces and ends at the closing brace, while the compact form
// of the same object has no spaces. Both list close_to_tray first.
TEST(PrefsFileTest, IsPrettyWithoutAFinalLineFeed) {
  EXPECT_EQ(shell::prefs_file_text({true, false}), "{\n  \"close_to_tray\": true,\n  \"notifications\": false\n}");
  EXPECT_EQ(base::to_compact(shell::prefs_json({false, true})), R"({"close_to_tray":false,"notifications":true})");
  // All four combinations go through writer and parser, so neither field can be swapped or dropped
  // without a failure.
  for (Prefs prefs : {Prefs{true, true}, Prefs{false, true}, Prefs{true, false}, Prefs{false, false}}) {
    EXPECT_EQ(shell::parse_prefs(shell::prefs_file_text(prefs)), prefs);
  }
}

// An empty optional means that the change leaves that preference alone. A missing key, a null and
// a missing array element all end up there, so [null, false] touches only notifications.
TEST(DecodePrefsPatchTest, TakesObjectsAndShortArraysOfBooleansOrNull) {
  struct Case {
    std::string patch;
    std::optional<bool> close_to_tray;
    std::optional<bool> notifications;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"close_to_tray": false})", false, std::nullopt},
           {R"({"notifications": true, "other": "ignored"})", std::nullopt, true},
           {R"({"close_to_tray": null, "notifications": null})", std::nullopt, std::nullopt},
           {"{}", std::nullopt, std::nullopt},
           {"[null, false]", std::nullopt, false},
           {"[true]", true, std::nullopt},
           {"[]", std::nullopt, std::nullopt},
       }) {
    // The decoder takes a parsed value, not text, so malformed JSON is not its concern.
    auto patch = shell::decode_prefs_patch(base::Json::parse(c.patch));
    // This has to stop the test on failure, since the lines below reach into the result, which
    // then holds only an error.
    ASSERT_TRUE(patch) << c.patch << ": " << patch.error();
    EXPECT_EQ(patch->close_to_tray, c.close_to_tray) << c.patch;
    EXPECT_EQ(patch->notifications, c.notifications) << c.patch;
  }
}

// A wrong value inside a field is told that a boolean was expected, while a wrong outer form is
// told that struct PrefsPatch was. A third array element is refused for the length alone, even
// when it is null. The message texts are compared in full, so any change of wording shows here.
TEST(DecodePrefsPatchTest, RefusesOtherFormsWithTheReadersMessage) {
  struct Case {
    std::string patch;
    std::string message;
  };
  for (const auto& c : std::vector<Case>{
           {R"({"close_to_tray": "no"})", R"(invalid type: string "no", expected a boolean)"},
           {R"({"notifications": 1})", "invalid type: integer `1`, expected a boolean"},
           {"[true, 0.5]", "invalid type: floating point `0.5`, expected a boolean"},
           {"[true, false, null]", "invalid length 3, expected fewer elements in array"},
           {R"("yes")", R"(invalid type: string "yes", expected struct PrefsPatch)"},
           {"true", "invalid type: boolean `true`, expected struct PrefsPatch"},
           {"null", "invalid type: null, expected struct PrefsPatch"},
           {"5", "invalid type: integer `5`, expected struct PrefsPatch"},
       }) {
    auto patch = shell::decode_prefs_patch(base::Json::parse(c.patch));
    ASSERT_FALSE(patch) << c.patch;
    EXPECT_EQ(patch.error(), c.message);
  }
}

// Each call builds a new state from the disk. Calling it again on the same folder therefore
// compares the file with what an older state holds in memory.
std::shared_ptr<shell::ShellPrefsState> state_at(const std::filesystem::path& folder) {
  return shell::load_shell_prefs(folder);
}

TEST(StorePrefsTest, MergesWritesTheFileAndKeepsTheRest) {
  testing_support::TempDir temp;
  // Neither deep nor app exists yet, so the store has to create both levels before it can write.
  auto state = state_at(temp / "deep" / "app");
  // The change is laid over the current values: true and true with close_to_tray set to false
  // gives false and true, and that merged pair is also the return value.
  auto merged = shell::store_prefs(*state, {false, std::nullopt});
  ASSERT_TRUE(merged) << merged.error();
  EXPECT_EQ(*merged, (Prefs{false, true}));
  EXPECT_EQ(read_text(temp / "deep" / "app" / "shell-prefs.json"),
            "{\n  \"close_to_tray\": false,\n  \"notifications\": true\n}");
  // The text goes to the .tmp name first and is then renamed over the target, so after a success
  // no temporary file remains.
  EXPECT_FALSE(std::filesystem::exists(temp / "deep" / "app" / "shell-prefs.json.tmp"));

  // This change names only notifications. The false from the first store must survive, which gives
  // false and false.
  ASSERT_TRUE(shell::store_prefs(*state, {std::nullopt, false}));
  EXPECT_EQ(shell::read_shell_prefs(*state), std::make_pair(false, false));
  // The file reads back to what memory holds.
  EXPECT_EQ(*state_at(temp / "deep" / "app")->prefs.lock(), (Prefs{false, false}));

  // A change that changes nothing still writes the file.
  std::filesystem::remove(temp / "deep" / "app" / "shell-prefs.json");
  // An empty change merges to the values already held, here false and false, and the removed file
  // comes back with them.
  ASSERT_TRUE(shell::store_prefs(*state, {}));
  EXPECT_EQ(shell::parse_prefs(read_text(temp / "deep" / "app" / "shell-prefs.json")), (Prefs{false, false}));
}

// A state without a path reports success and keeps the change for the life of the process; there
// is no write that could fail.
TEST(StorePrefsTest, WithoutAFolderOnlyMemoryChanges) {
  auto state = shell::load_shell_prefs(std::nullopt);
  auto stored = shell::store_prefs(*state, {std::nullopt, false});
  ASSERT_TRUE(stored);
  EXPECT_EQ(*stored, (Prefs{true, false}));
  EXPECT_EQ(shell::read_shell_prefs(*state), std::make_pair(true, false));
}

// Memory takes the new values only once the file is in place, so each failure below must leave the
// state as it was loaded. The three parts fail at different steps: making the folder, renaming,
// and opening the temporary file.
TEST(StorePrefsTest, AFailedWriteKeepsTheOldValuesAndTheOldFile) {
  testing_support::TempDir temp;
  // The folder can't be made: a file stands where it would go.
  write_text(temp / "blocked", "a file");
  auto no_folder = state_at(temp / "blocked" / "app");
  auto refused = shell::store_prefs(*no_folder, {false, false});
  ASSERT_FALSE(refused);
  // Searching backwards from position 0 can match only at the start, so this is a prefix check.
  // The prefix tells which step failed.
  EXPECT_EQ(refused.error().rfind("settings folder: ", 0), 0u) << refused.error();
  EXPECT_EQ(shell::read_shell_prefs(*no_folder), std::make_pair(true, true));

  // The rename can't replace the target: the temporary file holds the whole new file,
  // the target is untouched and memory keeps the old values.
  std::filesystem::create_directories(temp / "app" / "shell-prefs.json");
  auto state = state_at(temp / "app");
  auto failed = shell::store_prefs(*state, {false, std::nullopt});
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().rfind("settings write: ", 0), 0u) << failed.error();
  // Some detail has to follow the prefix; the bare words would not tell the reader why the write
  // failed.
  EXPECT_GT(failed.error().size(), std::string("settings write: ").size());
  EXPECT_EQ(shell::read_shell_prefs(*state), std::make_pair(true, true));
  EXPECT_TRUE(std::filesystem::is_directory(temp / "app" / "shell-prefs.json"));
  EXPECT_EQ(read_text(temp / "app" / "shell-prefs.json.tmp"), shell::prefs_file_text({false, true}));

  // The temporary file's own place is taken: nothing is written anywhere.
  testing_support::TempDir other;
  write_text(other / "app" / "shell-prefs.json", "[false, false]");
  // A folder under the temporary name can't be opened as a file, so the store fails before it
  // reaches the real one.
  std::filesystem::create_directories(other / "app" / "shell-prefs.json.tmp");
  auto blocked = state_at(other / "app");
  // The change is the opposite of the loaded false and false, so a value that leaked into memory
  // would show in the last check.
  auto not_written = shell::store_prefs(*blocked, {true, true});
  ASSERT_FALSE(not_written);
  EXPECT_EQ(not_written.error().rfind("settings write: ", 0), 0u);
  EXPECT_EQ(read_text(other / "app" / "shell-prefs.json"), "[false, false]");
  EXPECT_EQ(shell::read_shell_prefs(*blocked), std::make_pair(false, false));
}

TEST(StorePrefsTest, APoisonedLockIsUsedAsItIs) {
  auto state = shell::load_shell_prefs(std::nullopt);
  // A poisoned lock must still hand out its values for both the change and the read after it.
  // Without a folder the result depends on memory alone.
  state->prefs.poison();
  ASSERT_TRUE(shell::store_prefs(*state, {false, std::nullopt}));
  EXPECT_EQ(shell::read_shell_prefs(*state), std::make_pair(false, true));
}

TEST(ShellPrefsSetTest, RecordsAndTellsTheMainWindowOnly) {
  shell_testing::ShellSetup setup;
  setup.run_setup = false;
  // The second window is there to catch an event that is sent to more windows than main.
  setup.windows.push_back(framework_testing::window_named("quorlets-engine"));
  shell_testing::ShellApp shell(setup);
  shell_testing::JournalTap journal;
  auto state = shell::load_shell_prefs(shell.roaming());

  auto answer = shell::shell_prefs_set(shell.app(), *state, {std::nullopt, false});
  ASSERT_TRUE(answer);
  EXPECT_EQ(base::to_compact(*answer), R"({"close_to_tray":true,"notifications":false})");
  // The record and the event are looked at only after the loop has gone idle, so that work still
  // queued by the call is not missed.
  port::headless::wait_until_idle();

  auto records = journal.of_kind("shell.prefs");
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0]["close_to_tray"], true);
  EXPECT_EQ(records[0]["notifications"], false);
  auto sent = shell.events_named("main", shell::kPrefsEvent);
  ASSERT_EQ(sent.size(), 1u);
  // The event carries the same merged object that the caller got, not just the changed field.
  EXPECT_EQ(sent[0]["payload"], base::Json(*answer));
  EXPECT_TRUE(shell.events_named("quorlets-engine", shell::kPrefsEvent).empty());
  EXPECT_EQ(read_text(shell.roaming() / "shell-prefs.json"), shell::prefs_file_text({true, false}));
  EXPECT_EQ(base::to_compact(shell::shell_prefs_get(*state)), R"({"close_to_tray":true,"notifications":false})");

  // A refused write records and sends nothing.
  std::filesystem::remove(shell.roaming() / "shell-prefs.json");
  // A folder at the target makes the rename fail, as in the store test above.
  std::filesystem::create_directories(shell.roaming() / "shell-prefs.json");
  EXPECT_FALSE(shell::shell_prefs_set(shell.app(), *state, {false, std::nullopt}));
  port::headless::wait_until_idle();
  // The journal and the event list keep growing during the test, so a count of 1 is the earlier
  // successful change and nothing new.
  EXPECT_EQ(journal.of_kind("shell.prefs").size(), 1u);
  EXPECT_EQ(shell.events_named("main", shell::kPrefsEvent).size(), 1u);
}

}  // namespace
