/*
 * Reads a ZIP archive back into plain entries so that tests can check names, contents and
 * metadata. read_zip takes most of it from libzip, then reads the file a second time as raw bytes
 * for the DOS times. That second pass pairs headers with entries by position, so the entries must
 * stay in the order of the central directory. Problems are reported as test failures, not
 * exceptions.
 */
#include "zip_read_back.h"

#include <zip.h>

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace diagnostics_testing {
namespace {

// The bytes at, at + 1 and so on are the lowest first, so 50 4b 05 06 gives 0x06054b50. The range
// must lie within bytes, and width may be 4 at most. Without the cast to unsigned char, a byte
// above 0x7F could be sign-extended and spoil the higher bits.
std::uint32_t little_endian(const std::string& bytes, std::size_t at, std::size_t width) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < width; ++i) value |= static_cast<std::uint32_t>(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
  return value;
}

// The DOS times of the central directory, which libzip only hands out as local time.
void read_dos_times(const std::string& raw, std::vector<ZipEntryBack>& entries) {
  constexpr std::size_t kEndRecordBytes = 22;  // no archive comment
  // A shorter file would make the unsigned subtraction below wrap around.
  ASSERT_GE(raw.size(), kEndRecordBytes);
  std::size_t end = raw.size() - kEndRecordBytes;
  ASSERT_EQ(little_endian(raw, end, 4), 0x06054b50u) << "the archive ends in its end record, with no comment";
  // Offset 16 of the end record holds the position where the central directory starts.
  std::size_t at = little_endian(raw, end + 16, 4);
  for (auto& entry : entries) {
    ASSERT_EQ(little_endian(raw, at, 4), 0x02014b50u);
    entry.dos_time = static_cast<std::uint16_t>(little_endian(raw, at + 12, 2));
    entry.dos_date = static_cast<std::uint16_t>(little_endian(raw, at + 14, 2));
    // A header has 46 fixed bytes, followed by name, extra field and comment, whose lengths stand
    // at 28, 30 and 32. With a name of 10 bytes and nothing else, the next header is 56 bytes on.
    at += 46 + little_endian(raw, at + 28, 2) + little_endian(raw, at + 30, 2) + little_endian(raw, at + 32, 2);
  }
}

}  // namespace

std::vector<ZipEntryBack> read_zip(const std::filesystem::path& archive) {
  std::vector<ZipEntryBack> entries;
  int error = 0;
  // ZIP_CHECKCONS asks libzip for stricter consistency checks, so an archive that is merely
  // readable may still fail to open.
  zip_t* zip = zip_open(archive.c_str(), ZIP_RDONLY | ZIP_CHECKCONS, &error);
  if (!zip) {
    ADD_FAILURE() << "cannot open " << archive << " as a ZIP archive (libzip error " << error << ")";
    return entries;
  }
  zip_int64_t count = zip_get_num_entries(zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    auto index = static_cast<zip_uint64_t>(i);
    ZipEntryBack entry;
    zip_stat_t stat;
    zip_stat_init(&stat);
    zip_stat_index(zip, index, 0, &stat);
    // Copied into the entry here, because libzip owns the text and frees it with the archive.
    entry.name = stat.name;
    entry.method = stat.comp_method;
    zip_file_get_external_attributes(zip, index, 0, &entry.host_system, &entry.external_attributes);
    if (zip_file_t* file = zip_fopen_index(zip, index, 0)) {
      entry.bytes.resize(stat.size);
      zip_int64_t read = zip_fread(file, entry.bytes.data(), stat.size);
      EXPECT_EQ(read, static_cast<zip_int64_t>(stat.size));
      zip_fclose(file);
    }
    entries.push_back(std::move(entry));
  }
  zip_close(zip);
  read_dos_times(testing_support::read_text(archive), entries);
  return entries;
}

void expect_bundle_entry_form(const std::vector<ZipEntryBack>& entries, std::uint16_t dos_date, std::uint16_t dos_time) {
  for (const auto& entry : entries) {
    EXPECT_EQ(entry.method, ZIP_CM_DEFLATE) << entry.name;
    EXPECT_EQ(entry.host_system, ZIP_OPSYS_UNIX) << entry.name;
    // With a Unix host, the upper 16 bits hold the file mode: 0x81A4 is octal 100644, a regular
    // file that its owner may write and others may only read.
    EXPECT_EQ(entry.external_attributes, 0x81A40000u) << entry.name;
    EXPECT_EQ(entry.dos_date, dos_date) << entry.name;
    EXPECT_EQ(entry.dos_time, dos_time) << entry.name;
  }
}

// Keeps archive order and duplicates, so a comparison with an expected list checks both.
std::vector<std::string> entry_names(const std::vector<ZipEntryBack>& entries) {
  std::vector<std::string> names;
  for (const auto& entry : entries) names.push_back(entry.name);
  return names;
}

}  // namespace diagnostics_testing
