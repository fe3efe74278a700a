// The inbox commands: take, dismiss and read, with real files behind the entries.
#include <gtest/gtest.h>

#include <fstream>

#include "share_in/arrival.h"
#include "share_in/commands.h"
#include "share_in/published_journal.h"
#include "support/temp_dir.h"

namespace {

// Files move from the inbox's queued list to its taken list, and the helpers put an entry at
// either stage. gtest builds a new fixture for each test, so the inbox starts empty and file names
// start again at f0.
struct InboxTest : ::testing::Test {
  testing_support::TempDir temp;
  share_in::ShareInbox inbox;
  int files = 0;

  // Hands in one file with these bytes, as arrival does, and answers its id.
  std::string hand_in(const std::string& bytes, const std::string& extension = "txt") {
    // The counter keeps names apart within a test, and the take test relies on it when it expects
    // f0.png.
    auto path = temp / ("f" + std::to_string(files++) + "." + extension);
    testing_support::write_text(path, bytes);
    auto accepted = share_in::filter_shared_paths({path.string()});
    EXPECT_EQ(accepted.size(), 1u);
    std::string id = accepted.at(0).id;
    // The handle from lock() lives only to the end of this statement, so a files_take that follows
    // can lock the inbox again.
    inbox.files.lock()->queued.push_back(accepted.at(0));
    return id;
  }
  // files_take moves the whole queue, not just this file. A test that wants an entry to stay
  // queued must hand it in after its last call to taken.
  std::string taken(const std::string& bytes, const std::string& extension = "txt") {
    std::string id = hand_in(bytes, extension);
    share_in::files_take("main", inbox);
    return id;
  }
  // An empty path means the id isn't in the taken list, and is_taken rests on that. Reading
  // consumes the entry, so a test that needs the path must ask for it before the read.
  std::filesystem::path path_of(const std::string& id) {
    auto files = inbox.files.lock();
    for (const auto& file : files->taken) {
      if (file.id == id) return file.path;
    }
    return {};
  }
  bool is_taken(const std::string& id) { return !path_of(id).empty(); }
  base::Result<std::string> read(const std::string& id) { return share_in::files_read_text("main", inbox, id); }
};

TEST_F(InboxTest, TakeMovesQueuedFilesOnceAndOnlyForTheMainWindow) {
  EXPECT_EQ(share_in::files_take("main", inbox), base::OrderedJson::array());
  std::string a = hand_in("aa", "png");
  std::string b = hand_in("b", "pdf");
  std::string c = hand_in("c");
  // Another window gets the same empty array as an empty queue gives, and the three files stay
  // queued for the main window.
  EXPECT_EQ(share_in::files_take("quorlets-engine", inbox), base::OrderedJson::array());
  EXPECT_EQ(inbox.files.lock()->queued.size(), 3u);

  auto views = share_in::files_take("main", inbox);
  ASSERT_EQ(views.size(), 3u);
  // Compared as text, which pins the order of the keys as well as their values. The size is that
  // of the two bytes "aa".
  EXPECT_EQ(views[0].dump(), "{\"id\":\"" + a + "\",\"name\":\"f0.png\",\"size\":2,\"kind\":\"image\"}");
  EXPECT_EQ(views[1]["kind"], "pdf");
  EXPECT_EQ(views[2]["id"], c);
  EXPECT_EQ(share_in::files_take("main", inbox), base::OrderedJson::array());
  EXPECT_EQ(inbox.files.lock()->taken.size(), 3u);
}

TEST_F(InboxTest, TheTakenListKeepsTheNewestSixteen) {
  std::vector<std::string> ids;
  for (int i = 0; i < 16; ++i) ids.push_back(taken("x"));
  // These five arrive in one take on top of sixteen: 21 entries, of which the oldest five, ids[0]
  // to ids[4], are dropped. That makes ids[5] the oldest one kept.
  for (int i = 0; i < 5; ++i) ids.push_back(hand_in("y"));
  share_in::files_take("main", inbox);
  EXPECT_EQ(inbox.files.lock()->taken.size(), 16u);
  EXPECT_FALSE(is_taken(ids[4]));
  EXPECT_TRUE(is_taken(ids[5]));
  // The file is still on disk, but an entry dropped from the list reads like an id that never
  // existed.
  EXPECT_EQ(read(ids[0]).error(), "unknown");
}

TEST_F(InboxTest, DismissForgetsTakenFilesOnly) {
  std::string kept = taken("a");
  std::string gone = taken("b");
  std::string queued = hand_in("c");
  // A dismissal from any window but main changes nothing, so both entries are still there.
  share_in::files_dismiss("other", inbox, {kept, gone});
  EXPECT_EQ(inbox.files.lock()->taken.size(), 2u);
  // An unknown id and a queued one are passed over without stopping the rest of the list: gone,
  // which comes last, is still removed.
  share_in::files_dismiss("main", inbox, {"no-such-id", queued, gone});
  EXPECT_TRUE(is_taken(kept));
  EXPECT_FALSE(is_taken(gone));
  EXPECT_EQ(inbox.files.lock()->queued.size(), 1u);
}

TEST_F(InboxTest, ReadingATakenTextConsumesItsEntry) {
  std::string queued = hand_in("still queued");
  EXPECT_EQ(read(queued).error(), "unknown");
  share_in::files_take("main", inbox);
  // A refusal because of the window leaves the entry alone, so the main window's read on the next
  // line still succeeds.
  EXPECT_EQ(share_in::files_read_text("other", inbox, queued).error(), "not the app window");
  EXPECT_EQ(*read(queued), "still queued");
  EXPECT_EQ(read(queued).error(), "unknown");

  std::string image = taken("png bytes", "png");
  // The bytes would pass as text, so the refusal comes from the file's kind. It uses up the entry
  // all the same.
  EXPECT_EQ(read(image).error(), "not_text");
  EXPECT_FALSE(is_taken(image));
}

TEST_F(InboxTest, TextLimitsAndTruncation) {
  std::size_t before = files_testing::recorded("share_in.read").size();
  std::string exact(65'536, 'a');
  // The limit is inclusive: 65,536 bytes come back whole, and one more byte is cut off and
  // recorded as truncated.
  EXPECT_EQ(*read(taken(exact)), exact);
  std::string longer = exact + "b";
  EXPECT_EQ(*read(taken(longer)), exact);
  // A character cut by the limit is left out; the same cut in a whole file is no text.
  std::string cut = std::string(65'535, 'c') + "\xC3\xA9" + "tail";
  // The two-byte character starts at byte 65,536, so the limit keeps its first byte and loses its
  // second. The lone first byte is dropped too, leaving 65,535 bytes.
  EXPECT_EQ(*read(taken(cut)), std::string(65'535, 'c'));
  EXPECT_EQ(read(taken(std::string(100, 'd') + "\xE2\x82")).error(), "not_text");
  EXPECT_EQ(*read(taken("")), "");

  auto records = files_testing::recorded("share_in.read");
  std::vector<base::Json> mine(records.begin() + static_cast<std::ptrdiff_t>(before), records.end());
  // One record for each of the five reads above, in order. The fourth is the read refused as
  // not_text, so a refusal of the content is recorded too.
  EXPECT_EQ(mine, (std::vector<base::Json>{{{"truncated", false}}, {{"truncated", true}}, {{"truncated", true}},
                                            {{"truncated", false}}, {{"truncated", false}}}));
}

TEST(JudgeSharedTextTest, TextRules) {
  struct Case {
    std::string bytes;
    bool truncated;
    std::optional<std::string> text;  // none: "not_text"
  };
  // A leading byte order mark is dropped; tab, CR and LF pass, while NUL, form feed, DEL and
  // U+0085 are refused. Truncation excuses only an unfinished character at the very end: F0 9F 98
  // still lacks its fourth byte and is cut away, but C0 can't begin any character, and C3 followed
  // by x is broken rather than unfinished.
  const Case cases[] = {
      {"\xEF\xBB\xBFhello", false, "hello"},
      {"\xEF\xBB\xBF", false, ""},
      {"a\tb\r\nc\n", false, "a\tb\r\nc\n"},
      {std::string("a\0b", 3), false, std::nullopt},
      {"a\fb", false, std::nullopt},
      {"a\xC2\x85" "b", false, std::nullopt},
      {"a\x7f", false, std::nullopt},
      {"\xFF\xFEh\0i\0", false, std::nullopt},  // UTF-16
      {"ok\xF0\x9F\x98", true, "ok"},
      {"ok\xF0\x9F\x98", false, std::nullopt},
      {"ok\xC3", true, "ok"},
      {"ok\xC0", true, std::nullopt},
      {"ok\xED\xA0", true, std::nullopt},  // a surrogate's start is never valid
      {"ok\xC3x", true, std::nullopt},
      {"caf\xC3\xA9", false, "caf\xC3\xA9"},
  };
  for (const auto& c : cases) {
    auto judged = share_in::judge_shared_text(c.bytes, c.truncated);
    if (c.text) {
      // An assertion, because the next line dereferences the result.
      ASSERT_TRUE(judged) << testing::PrintToString(c.bytes);
      EXPECT_EQ(*judged, *c.text);
    } else {
      EXPECT_EQ(judged.error(), "not_text") << testing::PrintToString(c.bytes);
    }
  }
}

TEST_F(InboxTest, AFileThatIsNoLongerTheOneHandedInIsGone) {
  std::string deleted = taken("one");
  std::filesystem::remove(path_of(deleted));
  EXPECT_EQ(read(deleted).error(), "gone");
  EXPECT_FALSE(is_taken(deleted));

  std::string replaced = taken("two");
  auto path = path_of(replaced);
  // Made while the first still exists, so it can't take over its number.
  testing_support::write_text(temp / "other.txt", "owt");
  // Both texts are three bytes long, so the size can't give the swap away; the file's identity has
  // to.
  std::filesystem::rename(temp / "other.txt", path);
  EXPECT_EQ(read(replaced).error(), "gone");

  std::string appended = taken("three");
  // The temporary stream closes at the end of the statement, so the longer file is on disk before
  // the read. It is the same file, grown from 5 to 9 bytes.
  std::ofstream(path_of(appended), std::ios::app) << "more";
  EXPECT_EQ(read(appended).error(), "gone");

  std::string overwritten = taken("four");
  // Opening for both in and out keeps the file and doesn't empty it. Four bytes replace four, so
  // identity and size still match and the read returns the new content.
  std::ofstream(path_of(overwritten), std::ios::in | std::ios::out) << "FOUR";
  EXPECT_EQ(*read(overwritten), "FOUR");
}

TEST_F(InboxTest, AReadThatFailedKeepsTheEntryForARetry) {
  std::string first = taken("a");
  std::string id = taken("b");
  std::string last = taken("c");
  int calls = 0;
  // Stands in for the reader of the file, so the failure doesn't depend on the file system.
  auto failing = [&](const share_in::SharedFile&) -> base::Result<std::string> {
    ++calls;
    return base::fail("unreadable");
  };
  EXPECT_EQ(share_in::files_read_text("main", inbox, id, failing).error(), "unreadable");
  // An exception from the reader has to end like a returned error: same code, entry kept.
  auto throwing = [&](const share_in::SharedFile&) -> base::Result<std::string> { throw std::runtime_error("x"); };
  EXPECT_EQ(share_in::files_read_text("main", inbox, id, throwing).error(), "unreadable");
  {
    auto files = inbox.files.lock();
    ASSERT_EQ(files->taken.size(), 3u);
    // The entry is back in its old place between the other two, not at the end, so it keeps its
    // age when the list drops its oldest. The block releases the lock before the read below needs
    // it.
    EXPECT_EQ(files->taken[0].id, first);
    EXPECT_EQ(files->taken[1].id, id);
    EXPECT_EQ(files->taken[2].id, last);
  }
  EXPECT_EQ(*read(id), "b");
  EXPECT_EQ(calls, 1);
}

}  // namespace
