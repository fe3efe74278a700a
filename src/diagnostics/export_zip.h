#pragma once
// The ZIP writer of export bundles: Deflate entries with a fixed Unix mode and one
// modification time, written straight into a file the caller has opened.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/clock.h"
#include "base/result.h"

namespace diagnostics {

// The failure code of any refusal or I/O error of the ZIP writer.
inline constexpr std::string_view kZipFailed = "zip_failed";
// Regular file, mode 0644, in the Unix half of the external attributes.
inline constexpr std::uint32_t kEntryExternalAttributes = 0x81A40000;
// The Deflate level zip tools use when none is asked for.
inline constexpr std::uint32_t kEntryDeflateLevel = 6;

// The settings every entry of one archive shares.
struct ZipEntrySettings {
  std::uint16_t dos_date = 0;  // (year - 1980) << 9 | month << 5 | day
  std::uint16_t dos_time = 0;  // hour << 11 | minute << 5 | second / 2
};

// An entry's bytes, already compressed, so that launch copies can be deflated on the
// threads that prepare them.
struct DeflatedBytes {
  std::string data;          // raw Deflate stream
  std::uint32_t crc32 = 0;   // of the bytes before compression
  std::uint64_t size = 0;    // bytes before compression
};

// `bytes` compressed with Deflate at level 6. Throws only when out of memory.
DeflatedBytes deflate_entry(std::string_view bytes);

// The settings for entries stamped with `now` (UTC, two-second resolution; clamped to the
// years 1980 to 2107 that the format can hold).
ZipEntrySettings make_entry_settings(base::FileTime now);

struct ZipWriter;
struct ZipWriterDiscard {
  void operator()(ZipWriter* writer) const;  // drops an unfinished archive
};
using ZipWriterHandle = std::unique_ptr<ZipWriter, ZipWriterDiscard>;

// A writer of a new archive into the open file `fd`, which it neither takes over nor
// closes; none when the ZIP library refuses.
ZipWriterHandle open_zip_writer(int fd);

// Adds one entry of `bytes` with the settings; the writer keeps them until the archive is
// finished. The error is "zip_failed".
base::Result<void> write_zip_entry(ZipWriter& writer, const ZipEntrySettings& settings, std::string_view name,
                                   std::string_view bytes);

// The same for bytes deflated beforehand; they are stored as they are.
base::Result<void> write_deflated_zip_entry(ZipWriter& writer, const ZipEntrySettings& settings,
                                            std::string_view name, DeflatedBytes bytes);

// Writes the entries and the central directory and flushes the file to disk. The error is
// "zip_failed"; the archive is dropped either way.
base::Result<void> finish_zip(ZipWriterHandle writer);

}  // namespace diagnostics
