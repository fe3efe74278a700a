/*
 * Checks how launch files are named, listed and read, using real files in a temporary folder
 * wherever the disk is involved. The name cases matter to the listing too, which passes over
 * entries whose names lack the exact form. Reading is tested as parsed records with a count of
 * malformed lines, as the whole text up to a byte limit, and as lines streamed from either end.
 * The whole text is the reference for the streamed lines, so both streaming functions have to
 * agree with it at piece edges and at the read limit.
 */
#include "diagnostics/launch_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>

#include "journal_fixture.h"

namespace {

using namespace std::string_literals;

using diagnostics::is_launch_file_name;
using diagnostics::launch_file_name;
using diagnostics::list_launch_files;
using diagnostics::read_launch_file;
using diagnostics_testing::kSampleId;
using diagnostics_testing::kSampleTime;
using diagnostics_testing::write_launch_file;
using testing_support::TempDir;

// The cases below index into this name: T stands at 8, Z at 15, the hyphen at 16, the id at 17 to
// 52 and the extension from 53 on.
const std::string kName = launch_file_name(kSampleTime, kSampleId);  // 20260304T050607Z-<id>.jsonl

// Takes the name by value, so kName itself stays as it is. The index is not checked and must lie
// inside the name.
std::string with_byte(std::string name, std::size_t at, char c) {
  name[at] = c;
  return name;
}

TEST(LaunchFileName, IsStartTimeHyphenIdAndExtension) {
  EXPECT_EQ(kName, std::string("20260304T050607Z-") + kSampleId + ".jsonl");
  EXPECT_EQ(kName.size(), 59u);
}

// The id part accepts hex digits of either case and hyphens in any of its 36 places, so an id of
// hyphens alone passes. The T, the Z and the extension must match in case, and one extra character
// at either end is enough to refuse a name.
TEST(LaunchFileName, OnlyTheExactFormIsALaunchFile) {
  std::string upper_id = "20260304T050607Z-0B8E8D4E-3A51-4C52-9A1E-5D1C7F0A2B3C.jsonl";
  struct Case {
    std::string name;
    bool accepted;
  } cases[] = {
      {kName, true},
      {upper_id, true},
      {"20260304T050607Z-------------------------------------.jsonl", true},
      {with_byte(kName, 8, 't'), false},
      {with_byte(kName, 15, 'z'), false},
      {with_byte(kName, 16, '_'), false},
      {with_byte(kName, 3, 'x'), false},
      {with_byte(kName, 20, 'g'), false},
      {kName.substr(0, 53) + ".JSONL", false},
      {kName.substr(0, 53) + ".json", false},
      {kName + "x", false},
      {"x" + kName, false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_launch_file_name(c.name), c.accepted) << c.name;
}

TEST(LaunchFileName, IdPartMustBeASafeToken) {
  EXPECT_EQ(diagnostics::launch_id_from_file_name(kName), kSampleId);
  // The form check would let this id through, but it begins with a hyphen, which a token may not,
  // so the id is reported as unknown.
  EXPECT_EQ(diagnostics::launch_id_from_file_name("20260304T050607Z--b8e8d4e-3a51-4c52-9a1e-5d1c7f0a2b3c.jsonl"),
            "unknown");
  // The first 53 characters end with the id's last digit, so the id is found without the
  // extension. With 52 the id is one digit short and comes back as unknown.
  EXPECT_EQ(diagnostics::launch_id_from_file_name(kName.substr(0, 53)), kSampleId);
  EXPECT_EQ(diagnostics::launch_id_from_file_name(kName.substr(0, 52)), "unknown");
}

TEST(ListLaunchFiles, ListsRegularLaunchFilesOldestFirst) {
  TempDir dir;
  std::string older = "20250101T000000Z-" + std::string(kSampleId) + ".jsonl";
  // Both names carry the same second, so their order rests on the id: the one beginning with a
  // goes before the one beginning with b, although it is written later.
  std::string same_second_b = "20260304T050607Z-bbbbbbbb-3a51-4c52-9a1e-5d1c7f0a2b3c.jsonl";
  std::string same_second_a = "20260304T050607Z-aaaaaaaa-3a51-4c52-9a1e-5d1c7f0a2b3c.jsonl";
  write_launch_file(dir.path(), same_second_b, {"{}"});
  write_launch_file(dir.path(), older, {"{\"a\":1}", "{}"});
  write_launch_file(dir.path(), same_second_a, {});
  diagnostics_testing::set_modified(dir / older, kSampleTime + 2345);
  // Passed over: other names, a folder and a link named like launch files.
  write_launch_file(dir.path(), "notes.txt", {"x"});
  write_launch_file(dir.path(), with_byte(kName, 8, 't'), {"{}"});
  std::filesystem::create_directory(dir / kName);
  // The link points to a regular launch file and has a valid name, so a listing that followed
  // links would return a fourth entry, sorted last.
  std::string link_name = "20270101T000000Z-" + std::string(kSampleId) + ".jsonl";
  std::filesystem::create_symlink(dir / older, dir / link_name);

  auto entries = list_launch_files(dir.path());
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0].name, older);
  EXPECT_EQ(entries[1].name, same_second_a);
  EXPECT_EQ(entries[2].name, same_second_b);
  EXPECT_EQ(entries[0].path, dir / older);
  // Each record is followed by a line feed: 8 bytes for the first and 3 for the second make 11.
  EXPECT_EQ(entries[0].bytes, 11u);
  EXPECT_EQ(entries[0].modified, kSampleTime + 2345);
  // A launch file without any record is still listed, with a size of zero.
  EXPECT_EQ(entries[1].bytes, 0u);
}

TEST(ListLaunchFiles, MissingFolderIsEmpty) {
  TempDir dir;
  EXPECT_TRUE(list_launch_files(dir / "absent").empty());
  // A path that exists but is a regular file gives an empty list as well, not an error.
  write_launch_file(dir.path(), "file", {});
  EXPECT_TRUE(list_launch_files(dir / "file").empty());
}

TEST(ListLaunchFiles, ExaminesAtMost2000Entries) {
  TempDir dir;
  for (int i = 0; i < 2050; ++i) {
    char name[64];
    // The counter fills the first eight digits of the id, so all 2050 names are distinct and
    // valid. A name takes 59 characters and its terminator, which fits the 64 bytes.
    std::snprintf(name, sizeof name, "20260304T050607Z-%08d-3a51-4c52-9a1e-5d1c7f0a2b3c.jsonl", i);
    int fd = ::open((dir / name).c_str(), O_WRONLY | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ::close(fd);
  }
  // Only the number is checked, because which 50 entries are left out depends on the order in
  // which the folder is read.
  EXPECT_EQ(list_launch_files(dir.path()).size(), 2000u);
}

struct ReadCase {
  const char* what;
  // A std::string and not a C string, since some cases hold NUL bytes.
  std::string text;
  std::size_t records;
  std::uint64_t malformed;
};

// Pads with trailing spaces, which JSON allows, so only the length can make the line malformed.
// The length must be at least 7, the size of the object itself; a smaller one would wrap around in
// the subtraction.
std::string padded_object(std::size_t length) {
  std::string line = "{\"a\":1}";
  line.append(length - line.size(), ' ');
  return line;
}

// Blank lines count neither as records nor as malformed, and a no-break space counts as blank. The
// limit of 4096 bytes includes a carriage return but not the line feed: 4095 bytes and a carriage
// return pass, 4096 and a carriage return do not.
TEST(ReadLaunchFile, KeepsValidRecordsAndCountsMalformedLines) {
  ReadCase cases[] = {
      {"records in order", "{\"a\":1}\n{\"b\":2}\n", 2, 0},
      {"last line without line feed", "{\"a\":1}\n{\"b\":2}", 2, 0},
      {"blank lines are nothing", "\n   \n\t\n{\"a\":1}\n\xC2\xA0\n", 1, 0},
      {"carriage return and line feed", "{\"a\":1}\r\n{\"b\":2}\r\n", 2, 0},
      {"4096-byte line", padded_object(4096) + "\n", 1, 0},
      {"4097-byte line", padded_object(4097) + "\n", 0, 1},
      {"carriage return counts", padded_object(4095) + "\r\n" + padded_object(4096) + "\r\n", 1, 1},
      {"two objects", "{\"a\":1} {\"b\":2}\n", 0, 1},
      {"array", "[1,2]\n", 0, 1},
      {"text", "\"word\"\n", 0, 1},
      {"not json", "launch.start\n", 0, 1},
      {"free text", "{\"message\":\"it broke\"}\n", 0, 1},
      {"bad key", "{\"Kind\":1}\n", 0, 1},
      {"invalid utf-8 becomes free text", "{\"a\":\"x\xFFy\"}\n{\"a\":1}\n", 1, 1},
      // A NUL anywhere: the text after it would otherwise go unread.
      {"NUL after the object", "{\"a\":1}\0{\"message\":\"it broke\"}\n"s, 0, 1},
      {"NUL alone after it", "{\"a\":1}\0\n{\"b\":2}\n"s, 1, 1},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testing_support::write_text(dir / kName, c.text);
    auto content = read_launch_file(dir / kName);
    ASSERT_TRUE(content) << c.what;
    EXPECT_EQ(content->records.size(), c.records) << c.what;
    EXPECT_EQ(content->malformed_lines, c.malformed) << c.what;
  }
}

TEST(ReadLaunchFile, ReadsUpToTheSizeLimit) {
  // 100-byte lines: 22282 whole lines fit below 2,228,224 bytes, the next is cut after
  // 24 bytes and the rest is never read.
  std::string line = "{\"n\":" + std::string(93, '1') + "}\n";
  ASSERT_EQ(line.size(), 100u);
  std::string text;
  // The text comes to 2,229,000 bytes, 776 more than are read.
  for (int i = 0; i < 22290; ++i) text += line;
  TempDir dir;
  testing_support::write_text(dir / kName, text);
  auto content = read_launch_file(dir / kName);
  ASSERT_TRUE(content);
  EXPECT_EQ(content->records.size(), 22282u);
  // The cut line counts as malformed; the seven lines after it are counted nowhere.
  EXPECT_EQ(content->malformed_lines, 1u);
}

// The streamed readings hand out exactly the lines of the whole text, whatever falls on
// the edges of the pieces they read.
TEST(LaunchFileLines, StreamedReadingsGiveTheLinesOfTheWholeText) {
  const std::size_t piece = 64 * 1024;
  // The first byte of the two-byte character is the last one inside the limit and its second byte
  // falls outside, so each reading has to deal with half a character in the same way.
  std::string cut_in_a_character(diagnostics::kMaxReadBytes - 1, 'x');
  cut_in_a_character += "\xC3\xA9 beyond the limit\nnever read\n";
  struct Case {
    const char* what;
    std::string text;
  } cases[] = {
      {"empty file", ""},
      {"one line feed", "\n"},
      {"empty lines between", "a\n\n\nb"},
      {"final line feed", "a\nb\n"},
      {"two final line feeds", "a\n\n"},
      {"carriage returns stay", "a\r\nb\r\n"},
      {"broken UTF-8 at line ends", "a\xC3\nb\xE2\x82\n\xF0\x9F\x98\x80\n\xFF"},
      {"line feed on a piece's edge", std::string(piece - 1, 'a') + "\n" + "b\n"},
      {"line across a piece's edge", std::string(piece - 3, 'a') + "\n" + std::string(10, 'b') + "\nc"},
      {"line longer than two pieces", "a\n" + std::string(2 * piece + 5, 'b') + "\nc\n"},
      {"character across a piece's edge", std::string(piece - 1, 'a') + "\xC3\xA9\n"},
      {"cut at the read limit inside a character", cut_in_a_character},
  };
  for (const auto& c : cases) {
    TempDir dir;
    testing_support::write_text(dir / kName, c.text);
    auto whole = diagnostics::read_launch_text(dir / kName);
    ASSERT_TRUE(whole) << c.what;
    std::vector<std::string> expected;
    // Each call takes one line off the front of the rest. The loop ends when nothing is left, so a
    // final line feed does not add an empty line.
    for (std::string_view rest = *whole; !rest.empty();) expected.emplace_back(diagnostics::take_launch_line(rest));

    std::vector<std::string> forward, backward;
    EXPECT_TRUE(diagnostics::for_each_launch_line(dir / kName, [&](std::string_view line) {
      forward.emplace_back(line);
    })) << c.what;
    // Returning true asks for the line before. The lines arrive last first and are reversed before
    // the comparison.
    EXPECT_TRUE(diagnostics::for_each_launch_line_from_end(dir / kName, [&](std::string_view line) {
      backward.emplace_back(line);
      return true;
    })) << c.what;
    std::reverse(backward.begin(), backward.end());
    EXPECT_EQ(forward, expected) << c.what;
    EXPECT_EQ(backward, expected) << c.what;
  }
}

TEST(LaunchFileLines, ReadingFromTheEndStopsWhenAsked) {
  TempDir dir;
  // The middle line alone is longer than three 64 KiB pieces, yet the last line must be handed out
  // before it.
  testing_support::write_text(dir / kName, "first\n" + std::string(200 * 1024, 'm') + "\nlast\n");
  std::vector<std::string> seen;
  // Stopping early is not a failure: the call still returns true. False is kept for a file that
  // cannot be read, such as a missing one or a folder.
  EXPECT_TRUE(diagnostics::for_each_launch_line_from_end(dir / kName, [&](std::string_view line) {
    seen.emplace_back(line);
    return false;
  }));
  EXPECT_EQ(seen, std::vector<std::string>{"last"});

  EXPECT_FALSE(diagnostics::for_each_launch_line_from_end(dir / "missing.jsonl", [](std::string_view) { return true; }));
  EXPECT_FALSE(diagnostics::for_each_launch_line(dir / "missing.jsonl", [](std::string_view) {}));
  std::filesystem::create_directory(dir / "folder.jsonl");
  EXPECT_FALSE(diagnostics::for_each_launch_line_from_end(dir / "folder.jsonl", [](std::string_view) { return true; }));
}

TEST(ReadLaunchFile, UnreadableIsNone) {
  TempDir dir;
  EXPECT_FALSE(read_launch_file(dir / kName));
  std::filesystem::create_directory(dir / kName);
  // The same path is now a folder, which also gives no content at all, as opposed to content with
  // zero records.
  EXPECT_FALSE(read_launch_file(dir / kName));
}

// A number is not turned into text, and a text with a space in it is withheld. The caller gets the
// same nullopt for these as for a missing key.
TEST(JsonStrField, KeepsOnlySafeTexts) {
  base::Json record = {{"kind", "launch.start"}, {"n", 5}, {"t", "two words"}, {"ts", "2026-03-04T05:06:07.891Z"}};
  EXPECT_EQ(diagnostics::json_str_field(record, "kind"), "launch.start");
  EXPECT_EQ(diagnostics::json_str_field(record, "ts"), "2026-03-04T05:06:07.891Z");
  EXPECT_EQ(diagnostics::json_str_field(record, "n"), std::nullopt);
  EXPECT_EQ(diagnostics::json_str_field(record, "t"), std::nullopt);
  EXPECT_EQ(diagnostics::json_str_field(record, "missing"), std::nullopt);
}

}  // namespace
