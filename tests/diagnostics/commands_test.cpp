/*
 * Runs the diagnostics commands as a caller would: JSON arguments go through a reader into a typed
 * struct, and the command then works on a store and answers with a base::Result. The store comes
 * from a TestJournal, is built by hand without a folder, or is null. Commands that show something
 * take a callback from FileManager. The tests compare the answer or its exact failure text, then
 * the journal's records and the shown paths for side effects. The last test leaves the callback
 * out and reads the effects of the headless port, which it has to reset first.
 */
#include "diagnostics/commands.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include "base/io_errors.h"
#include "diagnostics/build_info.h"
#include "diagnostics/writer.h"
#include "journal_fixture.h"
#include "port/headless/control.h"

namespace {

using diagnostics_testing::TestJournal;
namespace fs = std::filesystem;

// Stands in for the file manager: keeps what it was asked to show, answers as told.
struct FileManager {
  // Filled before the failure is returned, so a refused request still leaves its path here and an
  // empty list means that nothing was asked for at all.
  std::vector<fs::path> shown;
  std::optional<std::string> failure;

  // The callback holds a pointer to this object, so the FileManager must outlive it. The failure
  // is looked up on each call, so a test can set it between two commands and get a new answer.
  diagnostics::RevealInFolder reveal() {
    return [this](const fs::path& path) -> base::Result<void> {
      shown.push_back(path);
      if (failure) return base::fail(*failure);
      return base::ok();
    };
  }
};

// Built by hand instead of through the journal fixture. Export repeats the reason set here inside
// its own failure text, so the code must stay the same as the one expected there.
std::shared_ptr<diagnostics::DiagnosticsStore> store_without_folder() {
  auto store = std::make_shared<diagnostics::DiagnosticsStore>();
  store->launch_id = diagnostics_testing::kSampleId;
  store->writer.unavailable_reason = "no_data_dir";
  return store;
}

// Drops the value and keeps the error text. Being a template, it gives readers with different
// argument structs one common return type, which is what lets them share a table.
template <class T>
std::optional<std::string> failure_of(const base::Result<T>& result) {
  if (result) return std::nullopt;
  return result.error();
}

// Returns the keys in the order in which the object holds them, so comparing the vectors catches a
// moved key as well as a missing or an added one.
std::vector<std::string> keys_of(const base::OrderedJson& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

TEST(DiagnosticsCommands, EveryCommandBeforeTheJournalIsOpenedAnswersNotInitialized) {
  auto none = diagnostics::global_store();  // nothing publishes a journal in this test program
  ASSERT_FALSE(none);
  FileManager files;
  // The arguments are all well formed, so the null store is the one thing that can make these
  // commands fail.
  const base::Result<base::OrderedJson> answers[] = {
      diagnostics::diagnostics_status(none),
      diagnostics::diagnostics_export(none, {true}, files.reveal()),
      diagnostics::diagnostics_reveal(none, files.reveal()),
      diagnostics::diagnostics_frontend_ready(none, {"1.0.0", "1.0.0"}),
      diagnostics::diagnostics_webview_event(none, {{{"kind", "ready"}}}),
  };
  for (const auto& answer : answers) {
    ASSERT_FALSE(answer.ok());
    EXPECT_EQ(answer.error(), "diagnostics are not initialized");
  }
  // Export and reveal were both given the callback, and both gave up before reaching it.
  EXPECT_TRUE(files.shown.empty());
}

// A wrong call must be told to the caller by key and command, so the texts are compared whole.
// When several keys are missing, the first one is named: with neither version given, the failure
// is about appVersion.
TEST(DiagnosticsCommands, ArgumentsAreReadByKeyAndTypeAndAFailureNamesKeyAndCommand) {
  using Reader = std::function<std::optional<std::string>(const base::Json&)>;
  struct Case {
    const char* what;
    Reader read;  // the failure text, none when the arguments are good
    base::Json arguments;
    const char* failure;  // nullptr when the arguments are good
  };
  // Each lambda hides the reader's own result type behind failure_of, so that the three fit the
  // one Reader signature.
  Reader read_export = [](const base::Json& a) { return failure_of(diagnostics::read_export_arguments(a)); };
  Reader read_ready = [](const base::Json& a) { return failure_of(diagnostics::read_frontend_ready_arguments(a)); };
  Reader read_event = [](const base::Json& a) { return failure_of(diagnostics::read_webview_event_arguments(a)); };
  // A null document counts as one without keys, so it gives "missing required key" and not a type
  // failure. Keys match by exact spelling: "Event" and "app_version" are missing keys. A null
  // under "event" is accepted, because the key is there and its content is judged later by the
  // command.
  const Case cases[] = {
      {"export without reveal", read_export, base::Json::object(),
       "invalid argument `reveal` of command `diagnostics_export`: missing required key"},
      {"export with a text reveal", read_export, {{"reveal", "true"}},
       "invalid argument `reveal` of command `diagnostics_export`: invalid type, expected a boolean"},
      {"export of no object", read_export, nullptr,
       "invalid argument `reveal` of command `diagnostics_export`: missing required key"},
      {"export with reveal false", read_export, {{"reveal", false}}, nullptr},
      {"ready with neither version", read_ready, base::Json::object(),
       "invalid argument `appVersion` of command `diagnostics_frontend_ready`: missing required key"},
      {"ready with a number for appVersion", read_ready, {{"appVersion", 1}, {"runtimeVersion", "1"}},
       "invalid argument `appVersion` of command `diagnostics_frontend_ready`: invalid type, expected a string"},
      {"ready without runtimeVersion", read_ready, {{"appVersion", "1"}},
       "invalid argument `runtimeVersion` of command `diagnostics_frontend_ready`: missing required key"},
      {"ready in snake case", read_ready, {{"app_version", "1"}, {"runtime_version", "1"}},
       "invalid argument `appVersion` of command `diagnostics_frontend_ready`: missing required key"},
      {"event without event", read_event, {{"Event", 1}},
       "invalid argument `event` of command `diagnostics_webview_event`: missing required key"},
      {"event of null", read_event, {{"event", nullptr}}, nullptr},
  };
  for (const auto& c : cases) {
    auto failure = c.read(c.arguments);
    // The branch is needed because comparing an optional string with a null char pointer would
    // build a string from null, which is undefined.
    if (c.failure) {
      EXPECT_EQ(failure, c.failure) << c.what;
    } else {
      EXPECT_EQ(failure, std::nullopt) << c.what;
    }
  }
  // The table shows whether reading works, not what was read. These lines check that each value
  // lands in its own field, with different texts so that swapped versions would show.
  EXPECT_TRUE(diagnostics::read_export_arguments({{"reveal", true}})->reveal);
  auto ready = diagnostics::read_frontend_ready_arguments({{"appVersion", "1.4.2"}, {"runtimeVersion", "0.9"}});
  EXPECT_EQ(ready->app_version, "1.4.2");
  EXPECT_EQ(ready->runtime_version, "0.9");
}

// An unusable version does not fail the command; "unknown" goes into the record in its place. A
// space, an empty text and a leading hyphen are refused, and so is length: 64 characters are kept,
// 65 are not.
TEST(DiagnosticsCommands, FrontendReadyRecordsSafeVersionsAndUnknownForTheRest) {
  struct Case {
    std::string given;
    std::string recorded;
  } cases[] = {
      {"1.4.2", "1.4.2"},
      {"2026.01.0+build.7", "2026.01.0+build.7"},
      {"1.0 beta", "unknown"},
      {"", "unknown"},
      {"-1", "unknown"},
      {std::string(64, '9'), std::string(64, '9')},
      {std::string(65, '9'), "unknown"},
  };
  for (const auto& c : cases) {
    // A new journal for each case, so that exactly one record is expected every time and index 0
    // is the one just written.
    TestJournal journal;
    auto answer = diagnostics::diagnostics_frontend_ready(journal.store, {c.given, "3.1.0"});
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, true);
    auto records = journal.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["kind"], "frontend.bundle_executed");
    EXPECT_EQ(records[0]["component"], "frontend");
    EXPECT_EQ(records[0]["app_version"], c.recorded) << c.given;
    EXPECT_EQ(records[0]["runtime_version"], "3.1.0");
  }
  // With nowhere to write, the command still succeeds and answers false, so the frontend's start
  // does not see an error.
  auto unavailable = store_without_folder();
  EXPECT_EQ(*diagnostics::diagnostics_frontend_ready(unavailable, {"1", "1"}), false);
}

// An event that can't be used is an ok answer of false, not a failure: null, a number, a text, an
// object without a kind and one with an unknown kind are all treated alike.
TEST(DiagnosticsCommands, WebviewEventAnswersWhetherTheIntakeMadeARecord) {
  TestJournal journal;
  for (const base::Json& event : {base::Json(nullptr), base::Json(3), base::Json("error"),
                                  base::Json{{"message", "no kind"}}, base::Json{{"kind", "crash"}}}) {
    auto answer = diagnostics::diagnostics_webview_event(journal.store, {event});
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer, false) << event.dump();
  }
  EXPECT_TRUE(journal.lines().empty());
  // The accepted kind "error" is written with a prefix, as "frontend.error".
  EXPECT_EQ(*diagnostics::diagnostics_webview_event(journal.store, {{{"kind", "error"}, {"message", "boom"}}}), true);
  ASSERT_EQ(journal.records().size(), 1u);
  EXPECT_EQ(journal.records()[0]["kind"], "frontend.error");
}

TEST(DiagnosticsCommands, StatusAnswersInTheReplysKeyOrderAlsoWhileTheWriterIsBusy) {
  TestJournal journal;
  auto status = diagnostics::diagnostics_status(journal.store);
  ASSERT_TRUE(status.ok());
  EXPECT_EQ(keys_of(*status),
            (std::vector<std::string>{"available", "unavailable_reason", "dir", "launch_file", "launch_id", "started_at",
                                      "desktop_version", "build_git_sha", "records", "dropped", "capped", "prior",
                                      "hooks", "launch_files", "total_bytes", "limits"}));
  EXPECT_EQ((*status)["available"], true);
  EXPECT_EQ((*status)["dir"], journal.temp.path().string());

  // The lock is taken on the test's own thread, so a status that waited for it would hang here. It
  // is released before the assertions, so a failed one does not leave the mutex locked.
  ASSERT_TRUE(journal.store->writer_lock.try_lock());
  auto busy = diagnostics::diagnostics_status(journal.store);
  journal.store->writer_lock.unlock();
  ASSERT_TRUE(busy.ok());
  // Without the lock the writer's figures can't be read: records answers 0 and the reason says
  // why. The number of launch files is still 1, so it must not be made to depend on the lock.
  EXPECT_EQ((*busy)["available"], false);
  EXPECT_EQ((*busy)["unavailable_reason"], "writer_busy");
  EXPECT_EQ((*busy)["records"], 0);
  EXPECT_EQ((*busy)["launch_files"], 1);
}

TEST(DiagnosticsCommands, ExportWithoutAFolderFailsWithItsCodeAndShowsNothing) {
  FileManager files;
  auto answer = diagnostics::diagnostics_export(store_without_folder(), {true}, files.reveal());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), "export failed (no_data_dir)");
  EXPECT_TRUE(files.shown.empty());
}

TEST(DiagnosticsCommands, ExportWritesABundleAndShowsItOnlyWhenAsked) {
  TestJournal journal;
  journal.store->build = diagnostics::build_info();
  FileManager files;
  // The quiet export comes first, so that the list of shown paths is known to be empty before the
  // second one asks for its bundle to be shown.
  auto quiet = diagnostics::diagnostics_export(journal.store, {false}, files.reveal());
  ASSERT_TRUE(quiet.ok()) << quiet.error();
  EXPECT_EQ(keys_of(*quiet), (std::vector<std::string>{"path", "bytes", "launches", "dropped_lines", "exported_at"}));
  EXPECT_TRUE(fs::is_regular_file((*quiet)["path"].get<std::string>()));
  EXPECT_EQ((*quiet)["launches"], 1);
  EXPECT_TRUE(files.shown.empty());

  auto shown = diagnostics::diagnostics_export(journal.store, {true}, files.reveal());
  ASSERT_TRUE(shown.ok()) << shown.error();
  ASSERT_EQ(files.shown.size(), 1u);
  EXPECT_EQ(files.shown[0], fs::path((*shown)["path"].get<std::string>()));
  EXPECT_TRUE(files.shown[0].is_absolute());

  // From here on the file manager refuses. The bundle is already written by then, so the export
  // must still succeed and name its path.
  files.failure = "No such file or directory (os error 2)";
  auto unshown = diagnostics::diagnostics_export(journal.store, {true}, files.reveal());
  ASSERT_TRUE(unshown.ok()) << "a failure to show the bundle is not the export's";
  EXPECT_TRUE(fs::is_regular_file((*unshown)["path"].get<std::string>()));

  int exported = 0;
  // Each match adds 1. The three exports leave three records, whether the bundle was not shown,
  // was shown or was refused by the file manager.
  for (const auto& record : journal.records()) exported += record["kind"] == "diagnostics.exported";
  EXPECT_EQ(exported, 3);
}

// The refusal comes from reading the arguments, which is given no store, so neither an export
// folder nor a journal line may appear.
TEST(DiagnosticsCommands, ExportWithoutRevealIsRejectedBeforeAnyFileIsWritten) {
  TestJournal journal;
  auto before = journal.lines();
  ASSERT_FALSE(diagnostics::read_export_arguments(base::Json::object()).ok());
  EXPECT_FALSE(fs::exists(journal.temp / "export"));
  EXPECT_EQ(journal.lines(), before);
}

TEST(DiagnosticsCommands, RevealShowsTheFolderAndNeverCreatesIt) {
  FileManager files;
  auto no_folder = diagnostics::diagnostics_reveal(store_without_folder(), files.reveal());
  ASSERT_FALSE(no_folder.ok());
  EXPECT_EQ(no_folder.error(), "diagnostics have no folder on this computer");

  TestJournal journal;
  auto records_before = journal.lines().size();
  auto shown = diagnostics::diagnostics_reveal(journal.store, files.reveal());
  ASSERT_TRUE(shown.ok()) << shown.error();
  // Success carries no data, so the answer is a JSON null.
  EXPECT_TRUE(shown->is_null());
  EXPECT_EQ(files.shown, std::vector<fs::path>{journal.temp.path()});
  // Unlike an export, showing the folder leaves no record in the journal.
  EXPECT_EQ(journal.lines().size(), records_before);

  // Here the file manager's own text becomes the command's failure, whereas an export ignores it:
  // showing is all this command does.
  files.failure = "the file manager could not be started";
  auto refused = diagnostics::diagnostics_reveal(journal.store, files.reveal());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "the file manager could not be started");

  // Clears the refusal and the paths shown so far, so that the empty list at the end speaks for
  // the deleted folder alone.
  files = {};
  auto deleted = journal.temp / "deleted-since-start";
  fs::create_directories(deleted);
  // The store points at a folder that existed and is removed afterwards, as when a user deletes it
  // while the program runs.
  journal.store->dir = deleted;
  fs::remove(deleted);
  auto gone = diagnostics::diagnostics_reveal(journal.store, files.reveal());
  ASSERT_FALSE(gone.ok());
  // The answer is the system's own text for a missing file. The callback was not reached, so the
  // folder is looked for before the file manager is asked.
  EXPECT_EQ(gone.error(), base::os_error_text(ENOENT));
  EXPECT_FALSE(fs::exists(deleted));
  EXPECT_TRUE(files.shown.empty());
}

TEST(DiagnosticsCommands, RevealOpensTheFolderItselfNotTheOneAboveIt) {
  // The file manager is asked to open the folder, which shows the folder itself where no
  // file manager service answers; showing it selected would open the folder above.
  port::headless::reset();
  TestJournal journal;
  // No callback is passed, so the command's default way of showing a folder runs and ends in the
  // headless port.
  auto shown = diagnostics::diagnostics_reveal(journal.store);
  ASSERT_TRUE(shown.ok()) << shown.error();
  // Comparing the whole list also rules out a second effect beside the one open_folder.
  EXPECT_EQ(port::headless::effects(), std::vector<std::string>{"open_folder " + journal.temp.path().string()});
}

}  // namespace
