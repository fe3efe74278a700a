// The file commands through the dispatcher on the headless desktop: a save through the
// dialog on the main thread, its reveal, and a hand-in reaching the dashboard's inbox.
#include <gtest/gtest.h>

#include <algorithm>

#include "main/file_commands.h"
#include "main/shell_harness.h"
#include "port/headless/control.h"
#include "support/temp_dir.h"

namespace {

// Compares whole lines, so the text must match the logged effect to the last character. It
// searches the full log and doesn't tell when the effect took place.
bool has_effect(const std::string& line) {
  auto effects = port::headless::effects();
  return std::find(effects.begin(), effects.end(), line) != effects.end();
}

// The shape that invoke answers with: `ok` tells success from rejection, and `value` holds the
// result or the error text.
base::Json resolved(base::Json value) { return {{"ok", true}, {"value", std::move(value)}}; }
base::Json rejected(const std::string& text) { return {{"ok", false}, {"value", text}}; }

TEST(FileCommandsTest, ASaveGoesThroughTheDialogAndCanThenBeRevealed) {
  testing_support::TempDir folder;
  auto target = folder / "chosen.txt";
  shell_testing::ShellApp shell({}, [&](shell_testing::ShellApp&, port::headless::Script& script) {
    script.save_dialog_choice = target;
  });
  shell_testing::JournalTap journal;
  // The name loses its folder and its colon before the dialog sees it: "exports/a:b.txt" becomes
  // "ab.txt". The blanks around the Base64 text are tolerated, and aGk= decodes to "hi".
  auto answer = shell.invoke("main", "save_file", {{"suggestedName", "exports/a:b.txt"}, {"bytesB64", " aGk= "}});
  // The answer is the path chosen in the dialog, not one built from the suggested name.
  EXPECT_EQ(answer, resolved(target.string()));
  EXPECT_EQ(testing_support::read_text(target), "hi");
  std::string owner = std::to_string(shell.window("main"));
  auto effects = port::headless::effects();
  // A prefix test, because the rest of the logged line isn't of interest here. The window id in it
  // shows that the dialog belongs to the main window.
  EXPECT_TRUE(std::any_of(effects.begin(), effects.end(), [&](const std::string& effect) {
    return effect.rfind("show_save_dialog " + owner + " Save ab.txt ", 0) == 0;
  }));
  EXPECT_EQ(journal.kinds({"save_out.saved"}), std::vector<std::string>{"save_out.saved"});

  // The double slash names the same file in another spelling, so the check against saved paths
  // can't be a plain comparison of text.
  EXPECT_EQ(shell.invoke("main", "reveal_saved", {{"path", folder.path().string() + "//chosen.txt"}}),
            resolved(nullptr));
  EXPECT_TRUE(has_effect("reveal_in_folder " + target.string()));
  // Being in the same folder isn't enough: this path was not returned by a save, so it is refused.
  EXPECT_EQ(shell.invoke("main", "reveal_saved", {{"path", (folder / "other.txt").string()}}),
            rejected("not_saved_here"));

  // No choice stands for a cancelled dialog. That is a null result and not an error, and it leaves
  // no second save_out.saved record.
  port::headless::update_script([](port::headless::Script& script) { script.save_dialog_choice.reset(); });
  EXPECT_EQ(shell.invoke("main", "save_file", {{"suggestedName", "b.txt"}, {"bytesB64", ""}}), resolved(nullptr));
  EXPECT_EQ(journal.kinds({"save_out.saved"}).size(), 1u);
}

TEST(FileCommandsTest, AHandedInFileReachesTheDashboardsInbox) {
  testing_support::TempDir folder;
  testing_support::write_text(folder / "notes.txt", "shared text");
  shell_testing::ShellSetup setup;
  setup.windows.push_back(framework_testing::window_named("quorlets-engine"));
  shell_testing::ShellApp shell(setup);
  // The relative name is resolved against the folder passed as the working directory. The flag and
  // the link are passed over, so one file is left.
  shell::spawn_share_in_arrive(shell.app(), {"--flag", "notes.txt", "orvantide://join/x"}, folder.path().string());
  ASSERT_TRUE(port::headless::wait_for([&] { return !shell.events_named("main", "files://open").empty(); }));
  // The event carries no data; the dashboard has to fetch the files with files_take.
  EXPECT_EQ(shell.events_named("main", "files://open")[0]["payload"], nullptr);

  auto taken = shell.invoke("main", "files_take");
  ASSERT_EQ(taken["value"].size(), 1u);
  EXPECT_EQ(taken["value"][0]["name"], "notes.txt");
  std::string id = taken["value"][0]["id"];
  // The id is valid, as the next call shows, so the refusal rests on the calling window.
  EXPECT_EQ(shell.invoke("quorlets-engine", "files_read_text", {{"id", id}}), rejected("not the app window"));
  EXPECT_EQ(shell.invoke("main", "files_read_text", {{"id", id}}), resolved("shared text"));
  EXPECT_EQ(shell.invoke("main", "files_dismiss", {{"ids", {id}}}), resolved(nullptr));
}

}  // namespace

namespace {

TEST(FileCommandsTest, FilesNamedOnTheFirstLaunchAreQueuedBySetup) {
  testing_support::TempDir folder;
  testing_support::write_text(folder / "photo.png", "png");
  shell_testing::ShellSetup setup;
  setup.arguments = {"/opt/orvantide/orvantide-desktop", (folder / "photo.png").string(), "orvantide://join/x"};
  shell_testing::ShellApp shell(setup);
  ASSERT_TRUE(port::headless::wait_for([&] { return !shell.events_named("main", "files://open").empty(); }));
  auto taken = shell.invoke("main", "files_take");
  ASSERT_EQ(taken["value"].size(), 1u);
  // The file holds the three letters "png" and no image data, so the kind comes from the name.
  EXPECT_EQ(taken["value"][0]["kind"], "image");
  // A queued file of another kind still has an id, but reading it as text is refused.
  EXPECT_EQ(shell.invoke("main", "files_read_text", {{"id", taken["value"][0]["id"]}}), rejected("not_text"));
  // The association's thread ran beside setup and wrote what the desktop port was given.
  ASSERT_TRUE(port::headless::wait_for([] {
    return has_effect("register_file_association Orvantide.SharedFile /opt/orvantide/orvantide-desktop");
  }));
}

}  // namespace
