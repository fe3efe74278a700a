// Share-in arrival on real files: what filter_shared_paths accepts, and one hand-in's
// record, queue, window and event.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include "share_in/arrival.h"
#include "share_in/published_journal.h"
#include "support/temp_dir.h"

namespace {

using share_in::SharedKind;

// The filter takes its paths as strings, as they are handed in.
std::vector<std::string> texts(const std::vector<std::filesystem::path>& paths) {
  std::vector<std::string> out;
  for (const auto& path : paths) out.push_back(path.string());
  return out;
}

std::vector<std::string> names(const std::vector<share_in::SharedFile>& files) {
  std::vector<std::string> out;
  for (const auto& file : files) out.push_back(file.name);
  return out;
}

void sized_file(const std::filesystem::path& path, std::uint64_t size) {
  // resize_file needs an existing file, so an empty one is written first.
  testing_support::write_text(path, "");
  std::filesystem::resize_file(path, size);  // sparse: no real 100 MiB written
}

// Accepted files keep the order they were given in, which the index checks below depend on.
TEST(FilterSharedPathsTest, AcceptsPlainFilesOfTheSharedTypes) {
  testing_support::TempDir temp;
  // The upper-case extension shows that types are matched without regard to case.
  auto photo = temp / "photo.JPG";
  testing_support::write_text(photo, "jpeg bytes");
  testing_support::write_text(temp / "notes.md", "# notes");
  // std::filesystem sees no extension in a name like this, yet the filter accepts it as an image.
  testing_support::write_text(temp / ".png", "p");
  testing_support::write_text(temp / "empty.txt", "");
  // No extension, a last extension outside the shared types, an empty extension, and a type that
  // is not shared.
  for (const char* dropped : {"README", "archive.tar.gz", "notes.", "a.exe"}) testing_support::write_text(temp / dropped, "x");
  // A directory with an accepted name: the name alone is not enough.
  std::filesystem::create_directories(temp / "x.png");

  // The missing file, the relative path and the path with ".." are dropped one by one without
  // spoiling the rest of the batch.
  auto accepted = share_in::filter_shared_paths(texts({
      photo, temp / "notes.md", temp / "README", temp / "archive.tar.gz", temp / "notes.", temp / "a.exe", temp / "x.png",
      temp / "missing.txt", "relative/notes.md", temp / "sub" / ".." / "notes.md", temp / ".png", temp / "empty.txt"}));
  ASSERT_EQ(names(accepted), (std::vector<std::string>{"photo.JPG", "notes.md", ".png", "empty.txt"}));
  EXPECT_EQ(accepted[0].kind, SharedKind::image);
  // "jpeg bytes" is 10 bytes long.
  EXPECT_EQ(accepted[0].size, 10u);
  EXPECT_EQ(accepted[0].path, std::filesystem::canonical(photo));
  EXPECT_EQ(accepted[0].identity.length, 10u);
  EXPECT_EQ(accepted[1].kind, SharedKind::text);
  EXPECT_EQ(accepted[2].kind, SharedKind::image);
  EXPECT_EQ(accepted[3].size, 0u);
  EXPECT_EQ(accepted[0].id.size(), 36u);
  EXPECT_NE(accepted[0].id, accepted[1].id);
}

TEST(FilterSharedPathsTest, DropsLinksOnTheWayAndSpecialFiles) {
  testing_support::TempDir temp;
  auto real = temp / "real";
  std::filesystem::create_directories(real);
  testing_support::write_text(real / "a.txt", "a");
  std::filesystem::create_directory_symlink(real, temp / "linked");
  std::filesystem::create_symlink(real / "a.txt", temp / "link.txt");
  // A pipe has an accepted name but is not a regular file, and opening one to read can block until
  // a writer appears.
  ASSERT_EQ(::mkfifo((temp / "pipe.txt").c_str(), 0600), 0);

  // Four of these paths lead to the same a.txt, but the three that pass through a link are
  // dropped, even where ".." leads out of the link again.
  auto accepted = share_in::filter_shared_paths(
      texts({temp / "linked" / "a.txt", temp / "link.txt", temp / "pipe.txt", temp / "linked" / ".." / "real" / "a.txt",
             real / "a.txt"}));
  EXPECT_EQ(names(accepted), std::vector<std::string>{"a.txt"});
  // Stops the test here if the list is empty, before the index below is used.
  ASSERT_EQ(accepted.size(), 1u);
  EXPECT_EQ(accepted[0].path, std::filesystem::canonical(real / "a.txt"));
}

TEST(FilterSharedPathsTest, SizeCapAndSixteenFilesAtMost) {
  testing_support::TempDir temp;
  // 100 * 1024 * 1024 = 104,857,600 bytes is still accepted; one byte more is not.
  sized_file(temp / "at-limit.pdf", 104'857'600);
  sized_file(temp / "over.pdf", 104'857'601);
  // The oversized file comes first, to show that it does not end the scan.
  auto capped = share_in::filter_shared_paths(texts({temp / "over.pdf", temp / "at-limit.pdf"}));
  ASSERT_EQ(names(capped), std::vector<std::string>{"at-limit.pdf"});
  EXPECT_EQ(capped[0].size, 104'857'600u);
  EXPECT_EQ(capped[0].kind, SharedKind::pdf);

  std::vector<std::filesystem::path> twenty;
  for (int i = 0; i < 20; ++i) {
    twenty.push_back(temp / ("f" + std::to_string(i) + ".txt"));
    testing_support::write_text(twenty.back(), "x");
  }
  auto first = share_in::filter_shared_paths(texts(twenty));
  // The first sixteen are kept, f0 to f15, and the last four are left out.
  ASSERT_EQ(first.size(), 16u);
  EXPECT_EQ(first.front().name, "f0.txt");
  EXPECT_EQ(first.back().name, "f15.txt");
}

struct ArrivalTest : ::testing::Test {
  testing_support::TempDir temp;
  std::shared_ptr<share_in::ShareInbox> inbox = std::make_shared<share_in::ShareInbox>();
  int shown = 0;
  int emitted = 0;
  // Journal records from earlier tests may still be there, so each test notes the count at its
  // start and received() skips that many.
  std::size_t records_before = files_testing::recorded("share_in.received").size();

  share_in::ArrivalHooks hooks(bool with_inbox = true) {
    share_in::ArrivalHooks made;
    // Without an inbox the hook returns null, while the fixture keeps its own so that a test can
    // check it stayed empty.
    made.find_inbox = [this, with_inbox] { return with_inbox ? inbox : nullptr; };
    made.show_main_window = [this] { ++shown; };
    made.emit_files_open = [this] { ++emitted; };
    return made;
  }
  // The prefix keeps the names of separate hand-ins apart in the queue.
  std::vector<std::string> files(const std::string& prefix, int count) {
    std::vector<std::string> paths;
    for (int i = 0; i < count; ++i) {
      auto path = temp / (prefix + std::to_string(i) + ".txt");
      testing_support::write_text(path, "x");
      paths.push_back(path.string());
    }
    return paths;
  }
  std::vector<base::Json> received() {
    auto all = files_testing::recorded("share_in.received");
    return {all.begin() + static_cast<std::ptrdiff_t>(records_before), all.end()};
  }
};

TEST_F(ArrivalTest, AHandInQueuesRecordsShowsAndTells) {
  share_in::receive_shared_files(files("a", 20), hooks());
  // The record counts the 16 files accepted, not the 20 handed in, and there is one record, one
  // window call and one event for the whole batch.
  EXPECT_EQ(received(), (std::vector<base::Json>{base::Json{{"count", 16}}}));
  EXPECT_EQ(inbox->files.lock()->queued.size(), 16u);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(emitted, 1);
}

TEST_F(ArrivalTest, TwoHandInsKeepTheNewestSixteenAndTheSameFileTwiceIsTwoEntries) {
  share_in::receive_shared_files(files("a", 10), hooks());
  share_in::receive_shared_files(files("b", 10), hooks());
  // Copies the queue; the temporary from lock() is gone at the end of the statement, so the checks
  // below hold no lock.
  auto queued = inbox->files.lock()->queued;
  ASSERT_EQ(queued.size(), 16u);
  // Ten and ten make twenty, so the four oldest, a0 to a3, fall out at the front.
  EXPECT_EQ(queued.front().name, "a4.txt");
  EXPECT_EQ(queued.back().name, "b9.txt");

  auto again = files("c", 1);
  share_in::receive_shared_files({again[0], again[0]}, hooks());
  queued = inbox->files.lock()->queued;
  // The queue was full, so the two new entries push out two old ones and take the last places, 14
  // and 15.
  EXPECT_EQ(queued[14].name, "c0.txt");
  EXPECT_EQ(queued[15].name, "c0.txt");
  // The id belongs to the entry, not to the path.
  EXPECT_NE(queued[14].id, queued[15].id);
}

TEST_F(ArrivalTest, NothingAcceptedMeansNothingHappensAndNoInboxStillTells) {
  share_in::receive_shared_files({(temp / "missing.txt").string(), "relative.txt"}, hooks());
  EXPECT_TRUE(received().empty());
  // The counters only go up, so a sum of zero means neither hook ran.
  EXPECT_EQ(shown + emitted, 0);

  // With no inbox the file cannot be queued, but the record, the window and the event still
  // happen.
  share_in::receive_shared_files(files("a", 1), hooks(false));
  EXPECT_EQ(received().size(), 1u);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(emitted, 1);
  EXPECT_TRUE(inbox->files.lock()->queued.empty());
}

}  // namespace
