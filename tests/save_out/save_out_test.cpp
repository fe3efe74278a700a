// Saving files: the strict base64 and its limits, the offered name and start folder, the
// path equality of the saved set, the whole command with a scripted dialog, and reveal.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "base/crypto.h"
#include "base/env.h"
#include "port/known_folders.h"
#include "save_out/save_file.h"
#include "save_out/saved_paths.h"
#include "save_out/suggested_name.h"
#include "share_in/published_journal.h"
#include "support/temp_dir.h"

namespace {

using base::PathFlavour;
using save_out::StartFolders;

// The key decides whether a path counts as one already saved, so it forgives only differences of
// spelling. Keys are compared with each other, never with a fixed text, which leaves their form
// free to change.
TEST(SavedPathKeyTest, WindowsAndPosixTextsCompareComponentByComponent) {
  struct Case {
    const char* a;
    const char* b;
    PathFlavour flavour;
    bool same;
  };
  // Repeated separators, "." parts and a trailing separator do not count. On Windows either slash
  // works and the drive letter's case is ignored, yet the case of folders, files and servers still
  // matters. ".." is not resolved, so "C:\a\..\b.pdf" differs from "C:\b.pdf". Rooted,
  // drive-relative and share paths stay distinct, and on POSIX a backslash is an ordinary
  // character of a name.
  const Case cases[] = {
      {"C:\\exports\\report.pdf", "C:/exports/report.pdf", PathFlavour::windows, true},
      {"C:\\exports\\report.pdf", "c:\\exports\\report.pdf", PathFlavour::windows, true},
      {"C:\\exports\\report.pdf", "C:\\\\exports\\.\\report.pdf\\", PathFlavour::windows, true},
      {"C:\\exports\\report.pdf", "C:\\Exports\\report.pdf", PathFlavour::windows, false},
      {"C:\\exports\\report.pdf", "C:\\exports\\Report.pdf", PathFlavour::windows, false},
      {"C:\\exports\\report.pdf", "D:\\exports\\report.pdf", PathFlavour::windows, false},
      {"C:\\exports\\report.pdf", "C:exports\\report.pdf", PathFlavour::windows, false},
      {"C:\\a\\..\\b.pdf", "C:\\b.pdf", PathFlavour::windows, false},
      {"\\\\server\\share\\a.txt", "//server/share/a.txt", PathFlavour::windows, true},
      {"\\\\server\\share\\a.txt", "\\\\Server\\share\\a.txt", PathFlavour::windows, false},
      {"\\\\server\\share\\a.txt", "\\server\\share\\a.txt", PathFlavour::windows, false},
      {"/home/a/report.pdf", "/home//a/./report.pdf/", PathFlavour::posix, true},
      {"/home/a/report.pdf", "/home/a/Report.pdf", PathFlavour::posix, false},
      {"/home/a/report.pdf", "home/a/report.pdf", PathFlavour::posix, false},
      {"/home/a\\report.pdf", "/home/a/report.pdf", PathFlavour::posix, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(save_out::saved_path_key(c.a, c.flavour) == save_out::saved_path_key(c.b, c.flavour), c.same)
        << c.a << " vs " << c.b;
  }
}

TEST(SanitizeSuggestedNameTest, OffersAPlainNameOfTheLastComponent) {
  // With ".pdf" this makes 151 characters, one more than a name may have before it is shortened.
  const std::string letters147(147, 'a');
  // Exactly at the limit, so it is offered unchanged.
  const std::string letters150(150, 'b');
  // 188 letters, a dot and 11 more make 200; an ending that long is not kept as an extension.
  const std::string long_with_11(188, 'c');
  struct Case {
    std::string suggested;
    std::string offered;
  };
  // Only the last component counts, after either kind of slash, and "file" stands in when nothing
  // is left. Leading dots go before the white space behind them, and just once, so ". .hidden"
  // keeps its second dot. A name over 150 characters has its stem cut to 140 and a short extension
  // put back: 147 letters and ".pdf" become 140 letters and ".pdf".
  const Case cases[] = {
      {"D:\\exports\\report.pdf", "report.pdf"},
      {"exports/2026/report.pdf", "report.pdf"},
      {"exports/", "file"},
      {"...", "file"},
      {"", "file"},
      {"  ..notes.txt  ", "notes.txt"},
      {"a:b?c.txt", "abc.txt"},
      {"\"q*<x>|\".txt", "qx.txt"},
      {"tab\there\x7f.txt", "tabhere.txt"},
      {"end.", "end."},
      {". .hidden", ".hidden"},
      {"\xC2\x85lead.txt\xC2\xA0", "lead.txt"},  // U+0085 dropped, U+00A0 trimmed
      {letters147 + ".pdf", std::string(140, 'a') + ".pdf"},
      {letters150, letters150},
      {long_with_11 + ".abcdefghijk", std::string(140, 'c')},
      {std::string(200, 'd'), std::string(140, 'd')},
      {std::string(146, 'e') + "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9.txt",
       std::string(140, 'e') + ".txt"},
  };
  for (const auto& c : cases) EXPECT_EQ(save_out::sanitize_suggested_name(c.suggested), c.offered) << c.suggested;
  // Characters, not bytes, count: 151 two-byte letters are shortened to 140 of them.
  std::string accented;
  for (int i = 0; i < 151; ++i) accented += "\xC3\xA9";
  // 140 letters of two bytes each are 280 bytes; a cut by bytes would give a smaller size and
  // might split a letter.
  EXPECT_EQ(save_out::sanitize_suggested_name(accented).size(), 280u);
}

// Walks down the order of preference by removing one folder after another, so the order of the
// steps matters: each expectation relies on what the earlier lines deleted.
TEST(ChooseStartFolderTest, PicturesFirstForPicturesThenDownloadsThenTheProfile) {
  testing_support::TempDir temp;
  auto pictures = temp / "Pictures";
  auto downloads = temp / "Dl";
  auto profile = temp / "home";
  // The profile folder comes into being as the parent of its Downloads.
  for (const auto& folder : {pictures, downloads, profile / "Downloads"}) std::filesystem::create_directories(folder);
  StartFolders all{pictures, downloads, profile};

  // The extension is matched without regard to case.
  EXPECT_EQ(save_out::choose_start_folder("Photo.JPG", all), pictures);
  EXPECT_EQ(save_out::choose_start_folder("x.Svg", all), pictures);
  // Only the last extension counts, and a bare "png" is a name without one.
  EXPECT_EQ(save_out::choose_start_folder("photo.jpg.txt", all), downloads);
  EXPECT_EQ(save_out::choose_start_folder("README", all), downloads);
  EXPECT_EQ(save_out::choose_start_folder("png", all), downloads);

  // The setting still names the folder, but a folder that is not there is passed over.
  std::filesystem::remove(pictures);
  EXPECT_EQ(save_out::choose_start_folder("a.png", all), downloads);
  // Without a downloads setting, the profile's own Downloads comes next, and the profile itself
  // after that.
  EXPECT_EQ(save_out::choose_start_folder("a.png", StartFolders{pictures, std::nullopt, profile}),
            profile / "Downloads");
  std::filesystem::remove(profile / "Downloads");
  EXPECT_EQ(save_out::choose_start_folder("a.png", StartFolders{pictures, std::nullopt, profile}), profile);
  // A relative folder is not offered, and with no other candidate the dialog gets no start folder
  // at all.
  EXPECT_EQ(save_out::choose_start_folder("a.png", StartFolders{std::filesystem::path("relative"), std::nullopt,
                                                                std::nullopt}),
            std::nullopt);
  EXPECT_EQ(save_out::choose_start_folder("a.png", StartFolders{}), std::nullopt);
}

TEST(StartFoldersTest, TheUsersFoldersComeFromTheirFolderSettings) {
  testing_support::TempDir temp;
  const std::string home = temp.path().string();
  auto env = base::fixed_env({{"HOME", home}, {"XDG_CONFIG_HOME", home + "/config"}});
  // No settings file exists yet, and no default such as "$HOME/Downloads" is made up for it.
  EXPECT_EQ(port::downloads_folder(env), std::nullopt);
  EXPECT_EQ(port::profile_folder(env), temp.path());
  testing_support::write_text(temp / "config" / "user-dirs.dirs",
                              "# written by xdg-user-dirs-update\n"
                              "XDG_DOWNLOAD_DIR=\"$HOME/Fetched\"\n"
                              "XDG_PICTURES_DIR=\"$HOME/\"\n"
                              "XDG_MUSIC_DIR=\"/srv/music\"\n"
                              "XDG_DOWNLOAD_DIR=\"$HOME/Downloads\"\n");
  // "Downloads" was never created here: these functions report the setting, and it is
  // choose_start_folder that passes over missing folders.
  EXPECT_EQ(port::downloads_folder(env), temp.path() / "Downloads");  // the last setting wins
  EXPECT_EQ(port::pictures_folder(env), std::nullopt);                // the home folder itself: not set
  EXPECT_EQ(port::profile_folder(base::fixed_env({})), std::nullopt);
}

TEST(DecodeSaveBytesTest, StrictBase64WithinTheLimits) {
  struct Case {
    std::string text;
    std::optional<std::string> bytes;  // none: "bad_data"
  };
  // White space is forgiven around the text but not inside it, and padding must be exact. The bits
  // that padding leaves unused must be zero: in "Yg==" the g is 32, binary 100000, whose low four
  // bits are clear, while the h in "Yh==" is 33, binary 100001. Empty text is valid and gives
  // empty bytes.
  const Case cases[] = {
      {"", ""},
      {"Zm9v", "foo"},
      {"  Zm9vYg==\r\n", "foob"},
      {"\xE2\x80\x83Zm8=\xC2\xA0", "fo"},  // Unicode white space around it
      {"Zm9v\nYmFy", std::nullopt},
      {"Zm9vYg=", std::nullopt},
      {"Zm9vYg", std::nullopt},
      {"Zm9vYh==", std::nullopt},  // unused low bits set
      {"Zm9=", std::nullopt},      // the same with one pad: 'm9' leaves bits set
      {"Zm8=", "fo"},
      {"Zm9v====", std::nullopt},
      {"Zm-_", std::nullopt},  // the URL alphabet is not the standard one
      {"Zm9 v", std::nullopt},
  };
  for (const auto& c : cases) {
    auto decoded = save_out::decode_save_bytes(c.text);
    if (c.bytes) {
      ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
      EXPECT_EQ(*decoded, *c.bytes);
    } else {
      // The refusals share one error, whichever rule was broken.
      EXPECT_EQ(decoded.error(), "bad_data") << c.text;
    }
  }

  save_out::SaveLimits defaults;
  // 0xC800000 bytes are 200 MiB, which take 279,620,268 characters of base64. The text limit is
  // 279,620,271, so a file of the largest size still fits, with three characters to spare.
  EXPECT_EQ(defaults.max_text, 0x10AAAAAFu);
  EXPECT_EQ(defaults.max_bytes, 0xC800000u);
  // The text's length counts before trimming; the decoded size right after decoding.
  save_out::SaveLimits small{12, 6};
  // 2 + 8 + 2 characters and "foobar": both limits are met exactly, so both are inclusive.
  EXPECT_TRUE(save_out::decode_save_bytes("  Zm9vYmFy  ", small));  // 12 bytes of text, 6 bytes
  // 13 characters with the spaces. Trimmed, it would be 8 and would fit.
  EXPECT_EQ(save_out::decode_save_bytes("  Zm9vYmFy   ", small).error(), "too_large");
  // Also 13 characters, but not valid base64: "too_large" instead of "bad_data" shows that the
  // length is tested before decoding.
  EXPECT_EQ(save_out::decode_save_bytes("  Zm9v!!!!   ", small).error(), "too_large");
  // The text has the 12 characters allowed, so it is the decoded size that is refused.
  EXPECT_EQ(save_out::decode_save_bytes("Zm9vYmFyYg==", small).error(), "too_large");  // 7 bytes
}

// A dialog that answers as scripted and notes what it was offered.
struct ScriptedDialog {
  // None stands for a cancelled dialog, which is an answer and not a failure.
  std::optional<std::filesystem::path> choice;
  // When set, it wins over `choice`.
  std::optional<std::string> failure;
  std::vector<std::pair<std::string, std::optional<std::filesystem::path>>> offered;

  // The function points back at this object, which must outlive it. Choice and failure are read
  // when it is called, so a test may change them between saves.
  save_out::AskForPath ask() {
    return [this](const std::string& name, const std::optional<std::filesystem::path>& folder)
               -> base::Result<std::optional<std::filesystem::path>> {
      // Noted before the failure is considered, so an empty list means that the dialog was never
      // asked.
      offered.emplace_back(name, folder);
      if (failure) return base::fail(*failure);
      return choice;
    };
  }
};

// Gives each test an empty saved set, a dialog that cancels until told otherwise, and no start
// folders.
struct SaveFileTest : ::testing::Test {
  testing_support::TempDir temp;
  save_out::Saved saved;
  ScriptedDialog dialog;
  StartFolders folders{std::nullopt, std::nullopt, std::nullopt};
  // Records may already be there from earlier tests in the same process, so records() reports only
  // what was added since this point.
  std::size_t records_before = files_testing::recorded("save_out.saved").size();

  base::Result<std::optional<std::filesystem::path>> save(const std::string& name, const std::string& bytes,
                                                          const std::string& window = "main") {
    // Encodes the bytes first, so a test that wants bad base64 has to call save_file directly.
    return save_out::save_file({window, name, base::base64_encode(bytes)}, saved, folders, dialog.ask());
  }
  std::size_t saved_count() { return saved.paths.lock()->size(); }
  std::size_t records() { return files_testing::recorded("save_out.saved").size() - records_before; }
};

TEST_F(SaveFileTest, OnlyTheMainWindowSavesAndItsTestComesFirst) {
  // The name must match exactly: neither another case nor a trailing space will do.
  for (const char* window : {"quorlets-engine", "Main", "main ", ""}) {
    // The data is bad as well, so getting the window error shows which test runs first.
    auto answer = save_out::save_file({window, "a.txt", "not base64!"}, saved, folders, dialog.ask());
    EXPECT_EQ(answer.error(), "not the app window") << window;
  }
  EXPECT_EQ(save_out::save_file({"main", "a.txt", "not base64!"}, saved, folders, dialog.ask()).error(), "bad_data");
  // Window and data are both checked before the user is bothered with a dialog.
  EXPECT_TRUE(dialog.offered.empty());
}

TEST_F(SaveFileTest, CancelAnswersNullAndLeavesNothing) {
  // There is no Downloads folder in it, so the start folder falls through to the profile itself.
  folders.profile = temp.path();
  auto answer = save("../notes:1.txt", "hello");
  ASSERT_TRUE(answer);
  // Cancelling is a success that carries no path; callers must look at the inner value too.
  EXPECT_EQ(*answer, std::nullopt);
  ASSERT_EQ(dialog.offered.size(), 1u);
  // The folder part is dropped first and the colon after it, so "../notes:1.txt" is offered as
  // "notes1.txt".
  EXPECT_EQ(dialog.offered[0].first, "notes1.txt");
  EXPECT_EQ(dialog.offered[0].second, temp.path());
  EXPECT_EQ(saved_count(), 0u);
  EXPECT_EQ(records(), 0u);
  EXPECT_TRUE(std::filesystem::is_empty(temp.path()));

  dialog.failure = "the main thread is gone";
  // The dialog's own error text is passed on unchanged.
  EXPECT_EQ(save("a.txt", "x").error(), "the main thread is gone");
}

TEST_F(SaveFileTest, SavingTwiceOverwritesAndKeepsOneEntry) {
  auto target = temp / "out" / "report.txt";
  std::filesystem::create_directories(target.parent_path());
  dialog.choice = target;
  // Longer than the second version, so bytes left over from it would show up when the file is read
  // back.
  auto first = save("report.txt", "first version, longer");
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(*first, target);
  ::chmod(target.c_str(), 0600);
  auto second = save("report.txt", "second");
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(*second, target);
  EXPECT_EQ(testing_support::read_text(target), "second");
  struct stat info {};
  ASSERT_EQ(::stat(target.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);  // the replaced file keeps its permissions
  // The set holds a path once however often it is saved, while the journal gets a record for each
  // save.
  EXPECT_EQ(saved_count(), 1u);
  EXPECT_EQ(records(), 2u);
  // The record is an empty object: neither the name nor the path of the file goes into it.
  EXPECT_EQ(files_testing::recorded("save_out.saved").back(), base::Json::object());
  // Nothing is left beside the file.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(target.parent_path()), {}), 1);

  // A name as long as the file system allows still has room for its temporary file.
  auto longest = temp / (std::string(251, 'n') + ".txt");
  // 251 + 4 = 255 bytes, the usual limit for one name, so a temporary name made by adding to the
  // target's would be too long.
  dialog.choice = longest;
  ASSERT_TRUE(save("long.txt", "long"));
  EXPECT_EQ(testing_support::read_text(longest), "long");

  dialog.choice = temp / "empty.bin";
  // Empty content is a real save and must still create the file.
  ASSERT_TRUE(save("empty.bin", ""));
  EXPECT_TRUE(std::filesystem::exists(temp / "empty.bin"));
  EXPECT_EQ(std::filesystem::file_size(temp / "empty.bin"), 0u);
}

TEST_F(SaveFileTest, AFailedWriteLeavesTheEarlierFileAndRecordsNothing) {
  auto target = temp / "kept.txt";
  testing_support::write_text(target, "earlier");
  ::chmod(target.c_str(), 0444);
  // The folder is writable, so renaming a new file over this one would work in spite of its mode.
  // The save has to honour the read-only file itself.
  dialog.choice = target;
  EXPECT_EQ(save("kept.txt", "new bytes").error(), "write_failed");
  EXPECT_EQ(testing_support::read_text(target), "earlier");

  // A missing folder is an error; it is not created on the way.
  dialog.choice = temp / "no such folder" / "a.txt";
  EXPECT_EQ(save("a.txt", "x").error(), "write_failed");
  std::filesystem::create_directories(temp / "folder.txt");
  // A folder in the target's place must fail as well and stay as it is.
  dialog.choice = temp / "folder.txt";
  EXPECT_EQ(save("folder.txt", "x").error(), "write_failed");

  EXPECT_EQ(saved_count(), 0u);
  EXPECT_EQ(records(), 0u);
  // The two entries are kept.txt and folder.txt, so no failed save left a temporary file behind.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(temp.path()), {}), 2);
}

TEST_F(SaveFileTest, RevealShowsTheStoredPathOfAnEqualOne) {
  auto target = temp / "shown.txt";
  dialog.choice = target;
  ASSERT_TRUE(save("shown.txt", "x"));
  std::vector<std::filesystem::path> revealed;
  // Keeps the paths it is given and fails for a missing file, so a test can see both what was
  // passed and how an error comes back.
  auto reveal = [&](const std::filesystem::path& path) -> base::Result<void> {
    revealed.push_back(path);
    if (!std::filesystem::exists(path)) return base::fail("the file is gone");
    return base::ok();
  };
  // Another spelling of the saved path, with a doubled slash and a "." part.
  std::string spelled = temp.path().string() + "//./shown.txt";
  EXPECT_TRUE(save_out::reveal_saved("main", spelled, saved, reveal));
  // The callback gets the path as it was stored, not the text the caller sent.
  EXPECT_EQ(revealed, std::vector<std::filesystem::path>{target});

  std::string other_case = temp.path().string() + "/Shown.txt";
  // The case differs, so it is a different file, and it is refused without being looked for on
  // disk.
  EXPECT_EQ(save_out::reveal_saved("main", other_case, saved, reveal).error(), "not_saved_here");
  EXPECT_EQ(save_out::reveal_saved("main", (temp / "never.txt").string(), saved, reveal).error(), "not_saved_here");
  EXPECT_EQ(save_out::reveal_saved("other", target.string(), saved, reveal).error(), "not the app window");
  std::filesystem::remove(target);
  // Deleting the file does not take it out of the set: the path is still found, and the error
  // comes from the callback.
  EXPECT_EQ(save_out::reveal_saved("main", target.string(), saved, reveal).error(), "the file is gone");
}

// A poisoned set must not end saving for the rest of the run: adding and finding both still work,
// and a different spelling finds the path as stored.
TEST(SavedSetTest, APoisonedSetIsTakenOver) {
  save_out::Saved saved;
  saved.paths.poison();
  save_out::remember_saved(saved, "/tmp/a.txt");
  EXPECT_EQ(save_out::find_saved(saved, "/tmp//a.txt"), std::filesystem::path("/tmp/a.txt"));
}

}  // namespace
