/*
 * Checks how bundle archives are written: the timestamp given to entries, the archive's contents
 * and the error code when writing fails. A writer is opened on a descriptor the test owns, takes
 * entries one by one and is then moved into `finish_zip`; only after that is the file read back.
 * One failure is a repeated entry name, the other a file-size limit that strikes while the archive
 * is finished.
 */
#include "diagnostics/export_zip.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <zip.h>

#include <gtest/gtest.h>

#include <csignal>

#include "base/crypto.h"
#include "diagnostics/time_forms.h"
#include "journal_fixture.h"
#include "support/temp_dir.h"
#include "zip_read_back.h"

namespace {

using diagnostics::make_entry_settings;
using diagnostics_testing::read_zip;
using testing_support::TempDir;

// Dereferences the conversion's result unchecked, so it is only for seconds that
// `time_from_unix_parts` can represent.
base::FileTime unix_seconds(std::int64_t seconds) { return *diagnostics::time_from_unix_parts(seconds, 0); }

TEST(ZipEntrySettings, StampTheUtcTimeAtTwoSecondsClampedToTheFormatsYears) {
  // At the edges, 315532801 is 1980-01-01 00:00:01, whose odd second rounds down to 0. Earlier
  // times are raised to the start of 1980, and the year 2200 drops to the last value the fields
  // hold, 2107-12-31 23:59:58.
  struct Case {
    const char* what;
    base::FileTime time;
    // Years since 1980 sit above four bits of month and five of day: 2026-03-04 packs as 46, 3 and
    // 4, giving 23652.
    std::uint16_t date;
    // Hours sit above six bits of minutes and five of half seconds: 05:06:07 packs as 5, 6 and 7 /
    // 2 = 3, giving 10435, which reads back as 05:06:06.
    std::uint16_t time_of_day;
  } cases[] = {
      // 2026-03-04 05:06:07.891: odd seconds round down to the even second.
      {"a time of this decade", diagnostics_testing::kSampleTime, (46 << 9) | (3 << 5) | 4, (5 << 11) | (6 << 5) | 3},
      {"the first second of 1980", unix_seconds(315532801), (0 << 9) | (1 << 5) | 1, 0},
      {"before 1980", base::kUnixEpochFileTime, (0 << 9) | (1 << 5) | 1, 0},
      {"after 2107", unix_seconds(diagnostics::days_from_civil(2200, 1, 1) * 86400), (127 << 9) | (12 << 5) | 31,
       (23 << 11) | (59 << 5) | 29},
  };
  for (const auto& c : cases) {
    auto settings = make_entry_settings(c.time);
    EXPECT_EQ(settings.dos_date, c.date) << c.what;
    EXPECT_EQ(settings.dos_time, c.time_of_day) << c.what;
  }
}

// Member order matters: the path needs the folder and the descriptor needs the path. The
// destructor closes the descriptor before the members, and with them the folder, are destroyed.
struct ArchiveFile {
  TempDir temp;
  std::filesystem::path path = temp / "bundle.zip.partial";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  ~ArchiveFile() { ::close(fd); }
};

TEST(ZipWriter, WritesDeflatedEntriesInOrderWithModeAndTimeIntoTheGivenFileOnly) {
  ArchiveFile file;
  auto settings = make_entry_settings(diagnostics_testing::kSampleTime);
  // One repeated character compresses to very little, so the whole archive, headers included, can
  // be checked to be smaller than these 5000 bytes.
  std::string launch(5000, 'x');
  {
    auto writer = diagnostics::open_zip_writer(file.fd);
    ASSERT_TRUE(writer);
    ASSERT_TRUE(write_zip_entry(*writer, settings, "README.txt", "hello\r\n"));
    ASSERT_TRUE(write_zip_entry(*writer, settings, "manifest.json", "{}"));
    ASSERT_TRUE(write_zip_entry(*writer, settings, "launches/a.jsonl", launch));
    ASSERT_TRUE(write_zip_entry(*writer, settings, "launches/empty.jsonl", ""));
    // The archive is complete only after this call, which takes over the writer; reading the file
    // back has to wait for it.
    ASSERT_TRUE(diagnostics::finish_zip(std::move(writer)));
  }
  auto entries = read_zip(file.path);
  ASSERT_EQ(diagnostics_testing::entry_names(entries),
            (std::vector<std::string>{"README.txt", "manifest.json", "launches/a.jsonl", "launches/empty.jsonl"}));
  diagnostics_testing::expect_bundle_entry_form(entries, settings.dos_date, settings.dos_time);
  EXPECT_EQ(entries[0].bytes, "hello\r\n");
  EXPECT_EQ(entries[2].bytes, launch);
  EXPECT_EQ(entries[3].bytes, "");
  // Written in place: no temporary file of the ZIP library beside it.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(file.temp.path()), {}), 1);
  EXPECT_LT(std::filesystem::file_size(file.path), launch.size()) << "the launch copy is compressed";
}

TEST(ZipWriter, RefusalsAndWriteErrorsAreZipFailed) {
  {
    ArchiveFile file;
    auto writer = diagnostics::open_zip_writer(file.fd);
    auto settings = make_entry_settings(diagnostics_testing::kSampleTime);
    ASSERT_TRUE(write_zip_entry(*writer, settings, "launches/a.jsonl", "a"));
    // A second entry of the same name is refused even though its content differs.
    auto again = write_zip_entry(*writer, settings, "launches/a.jsonl", "b");
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), "zip_failed");
  }
  {
    // A file-size limit makes the archive's writes fail the way a full disk does.
    ArchiveFile file;
    // Random bytes don't compress, so the archive stays near 200,000 bytes, well past the 65,536
    // allowed below.
    std::string noise(200'000, '\0');
    ASSERT_TRUE(base::random_bytes(noise.data(), noise.size()));
    auto writer = diagnostics::open_zip_writer(file.fd);
    // The entry is accepted before the limit is set, so the failure has to surface in
    // `finish_zip`.
    ASSERT_TRUE(write_zip_entry(*writer, make_entry_settings(diagnostics_testing::kSampleTime), "noise", noise));
    // Without this, crossing the limit would end the test process instead of failing the write.
    auto previous_signal = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit previous {};
    ::getrlimit(RLIMIT_FSIZE, &previous);
    struct rlimit small = previous;
    small.rlim_cur = 65'536;
    ::setrlimit(RLIMIT_FSIZE, &small);
    // The limit and the signal handler are put back before the assertions, because a failed ASSERT
    // leaves the test at once and would keep them in force for later tests.
    auto finished = diagnostics::finish_zip(std::move(writer));
    ::setrlimit(RLIMIT_FSIZE, &previous);
    std::signal(SIGXFSZ, previous_signal);
    ASSERT_FALSE(finished);
    EXPECT_EQ(finished.error(), "zip_failed");
  }
}

}  // namespace
