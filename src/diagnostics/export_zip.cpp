/*
 * Writes ZIP archives through libzip straight into a file descriptor that it uses but doesn't
 * close. Entries are deflated up front and queued in the ZipWriter; their bytes reach the file in
 * finish_zip, when zip_close pulls them from deflated_source and pushes the archive through
 * file_sink. The order is open_zip_writer, then the entries, then finish_zip, and the descriptor
 * must stay open until that returns. Dropping the handle earlier discards the archive.
 */
#include "diagnostics/export_zip.h"

#include <unistd.h>
#include <zip.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <deque>
#include <new>

#include "diagnostics/time_forms.h"

namespace diagnostics {
namespace {

// One entry's deflated bytes and how far libzip has read them.
struct HeldEntry {
  DeflatedBytes bytes;
  std::uint64_t read = 0;
  zip_error_t error{};
};

}  // namespace

// The archive and the state of the file it is written into. libzip writes an archive
// through a source; this one writes at its own position in the caller's file, so the
// archive lands in that file and in no temporary file beside it.
struct ZipWriter {
  int fd = -1;
  std::uint64_t position = 0;
  std::uint64_t end = 0;  // the furthest byte written
  zip_error_t error{};
  zip_t* archive = nullptr;
  // A deque, because libzip keeps a pointer to each element and emplace_back on a deque doesn't
  // move the elements already there.
  std::deque<HeldEntry> held;  // read by libzip when the archive is finished

  ZipWriter() { zip_error_init(&error); }
  ~ZipWriter() {
    // Discarding comes first: it frees the sources, whose callbacks still use this writer and its
    // held entries.
    if (archive) zip_discard(archive);
    zip_error_fini(&error);
    for (auto& entry : held) zip_error_fini(&entry.error);
  }
};

namespace {

constexpr int kFirstDosYear = 1980;
constexpr int kLastDosYear = 2107;

// The stored error is what libzip fetches through ZIP_SOURCE_ERROR after a callback returns -1.
zip_int64_t fail_with(ZipWriter& writer, int zip_code, int system_code) {
  zip_error_set(&writer.error, zip_code, system_code);
  return -1;
}

zip_int64_t write_at_position(ZipWriter& writer, const void* data, zip_uint64_t length) {
  const char* bytes = static_cast<const char*>(data);
  zip_uint64_t done = 0;
  while (done < length) {
    ssize_t n = ::pwrite(writer.fd, bytes + done, length - done, static_cast<off_t>(writer.position + done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail_with(writer, ZIP_ER_WRITE, errno);
    }
    // Zero bytes written counts as a full disk; trying again could loop without end.
    if (n == 0) return fail_with(writer, ZIP_ER_WRITE, ENOSPC);
    done += static_cast<zip_uint64_t>(n);
  }
  writer.position += done;
  // libzip can seek back and overwrite, so the end isn't just the position. With end 500 and
  // position 100, writing 30 bytes gives position 130 and leaves end at 500.
  writer.end = std::max(writer.end, writer.position);
  return static_cast<zip_int64_t>(done);
}

// The archive's source. It reads as an empty file, so the archive starts new, and it
// takes every write at the position libzip last asked for.
zip_int64_t file_sink(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& writer = *static_cast<ZipWriter*>(userdata);
  switch (command) {
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(
          ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
          ZIP_SOURCE_SEEK, ZIP_SOURCE_TELL, ZIP_SOURCE_SUPPORTS, ZIP_SOURCE_BEGIN_WRITE, ZIP_SOURCE_COMMIT_WRITE,
          ZIP_SOURCE_ROLLBACK_WRITE, ZIP_SOURCE_WRITE, ZIP_SOURCE_SEEK_WRITE, ZIP_SOURCE_TELL_WRITE,
          ZIP_SOURCE_REMOVE, -1);
    case ZIP_SOURCE_STAT: {
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &writer.error);
      if (!stat) return -1;
      zip_stat_init(stat);
      stat->size = 0;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_OPEN:
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_READ:
    case ZIP_SOURCE_SEEK:
    case ZIP_SOURCE_TELL:
    case ZIP_SOURCE_FREE:
    case ZIP_SOURCE_ROLLBACK_WRITE:
    case ZIP_SOURCE_REMOVE:
      // Nothing to read back; a rolled-back or removed archive is the caller's partial
      // file, which the caller deletes.
      return 0;
    case ZIP_SOURCE_BEGIN_WRITE:
      // Drops whatever the file held, so that no old bytes can follow a shorter archive.
      if (::ftruncate(writer.fd, 0) != 0) return fail_with(writer, ZIP_ER_WRITE, errno);
      writer.position = writer.end = 0;
      return 0;
    case ZIP_SOURCE_WRITE: return write_at_position(writer, data, length);
    case ZIP_SOURCE_SEEK_WRITE: {
      // A seek may count from the start, the current position or the end, which is why both
      // position and end have to be kept right.
      zip_int64_t target = zip_source_seek_compute_offset(writer.position, writer.end, data, length, &writer.error);
      if (target < 0) return -1;
      writer.position = static_cast<std::uint64_t>(target);
      return 0;
    }
    case ZIP_SOURCE_TELL_WRITE: return static_cast<zip_int64_t>(writer.position);
    case ZIP_SOURCE_COMMIT_WRITE:
      // Flushing here lets a late disk error fail zip_close instead of passing as a finished
      // archive.
      if (::fdatasync(writer.fd) != 0) return fail_with(writer, ZIP_ER_WRITE, errno);
      return 0;
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&writer.error, data, length);
    default: return fail_with(writer, ZIP_ER_OPNOTSUPP, 0);
  }
}

// An entry's source: its bytes are already deflated, so the stat says so and libzip
// copies them into the archive without compressing them again.
zip_int64_t deflated_source(void* userdata, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  auto& entry = *static_cast<HeldEntry*>(userdata);
  switch (command) {
    // Rewinds, so that each time libzip opens the source it reads the same bytes from the start.
    case ZIP_SOURCE_OPEN: entry.read = 0; return 0;
    case ZIP_SOURCE_READ: {
      // Once everything is read, left is 0 and the call returns 0, which libzip takes as the end
      // of the data.
      std::uint64_t left = entry.bytes.data.size() - entry.read;
      std::uint64_t n = std::min<std::uint64_t>(left, length);
      std::copy_n(entry.bytes.data.data() + entry.read, n, static_cast<char*>(data));
      entry.read += n;
      return static_cast<zip_int64_t>(n);
    }
    case ZIP_SOURCE_CLOSE:
    case ZIP_SOURCE_FREE: return 0;
    case ZIP_SOURCE_STAT: {
      auto* stat = ZIP_SOURCE_GET_ARGS(zip_stat_t, data, length, &entry.error);
      if (!stat) return -1;
      zip_stat_init(stat);
      // size and crc describe the text before compression, comp_size the deflated bytes; a ZIP
      // entry records all three.
      stat->size = entry.bytes.size;
      stat->comp_size = entry.bytes.data.size();
      stat->crc = entry.bytes.crc32;
      stat->comp_method = ZIP_CM_DEFLATE;
      stat->encryption_method = ZIP_EM_NONE;
      stat->valid |= ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD |
                     ZIP_STAT_ENCRYPTION_METHOD;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return zip_error_to_data(&entry.error, data, length);
    case ZIP_SOURCE_SUPPORTS:
      return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                            ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: zip_error_set(&entry.error, ZIP_ER_OPNOTSUPP, 0); return -1;
  }
}

base::Error zip_failed() { return base::fail(std::string(kZipFailed)); }

}  // namespace

void ZipWriterDiscard::operator()(ZipWriter* writer) const { delete writer; }

ZipEntrySettings make_entry_settings(base::FileTime now) {
  CivilTime civil = civil_from_filetime(now);
  // The DOS year field has 7 bits counted from 1980, so 2107 is the last year it can hold; times
  // outside the range are clamped to its nearer end.
  if (civil.year < kFirstDosYear) civil = CivilTime{kFirstDosYear, 1, 1, 0, 0, 0, 0};
  if (civil.year > kLastDosYear) civil = CivilTime{kLastDosYear, 12, 31, 23, 59, 58, 0};
  ZipEntrySettings settings;
  // Year 2000, month 5, day 17 gives 20 * 512 + 5 * 32 + 17 = 10417. For 13:45:31 the time is 13 *
  // 2048 + 45 * 32 + 15 = 28079; seconds are stored halved, so 31 reads back as 30.
  settings.dos_date = static_cast<std::uint16_t>(((civil.year - kFirstDosYear) << 9) | (civil.month << 5) | civil.day);
  settings.dos_time = static_cast<std::uint16_t>((civil.hour << 11) | (civil.minute << 5) | (civil.second / 2));
  return settings;
}

ZipWriterHandle open_zip_writer(int fd) {
  ZipWriterHandle writer(new ZipWriter);
  writer->fd = fd;
  zip_source_t* sink = zip_source_function_create(file_sink, writer.get(), nullptr);
  if (!sink) return nullptr;
  zip_error_t error;
  zip_error_init(&error);
  writer->archive = zip_open_from_source(sink, ZIP_CREATE | ZIP_TRUNCATE, &error);
  zip_error_fini(&error);
  if (!writer->archive) {
    // Only a successful open takes over the sink, so on failure it is freed here.
    zip_source_free(sink);
    return nullptr;
  }
  return writer;
}

DeflatedBytes deflate_entry(std::string_view bytes) {
  DeflatedBytes out;
  out.size = bytes.size();
  out.crc32 = static_cast<std::uint32_t>(::crc32_z(0, reinterpret_cast<const Bytef*>(bytes.data()), bytes.size()));
  z_stream stream{};
  // Negative window bits: a raw Deflate stream, as ZIP entries hold it.
  if (deflateInit2(&stream, static_cast<int>(kEntryDeflateLevel), Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    // Setup failures surface as bad_alloc whatever zlib's code was; for launch files, prepare
    // catches it and leaves that launch out.
    throw std::bad_alloc();
  }
  // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can complete
  // the stream; the buffer is cut to the real length afterwards.
  out.data.resize(deflateBound(&stream, bytes.size()));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(bytes.data()));
  stream.avail_in = static_cast<uInt>(bytes.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data.data());
  stream.avail_out = static_cast<uInt>(out.data.size());
  int status = deflate(&stream, Z_FINISH);
  out.data.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::bad_alloc();  // the bound was too small: cannot happen
  return out;
}

base::Result<void> write_zip_entry(ZipWriter& writer, const ZipEntrySettings& settings, std::string_view name,
                                   std::string_view bytes) {
  return write_deflated_zip_entry(writer, settings, name, deflate_entry(bytes));
}

base::Result<void> write_deflated_zip_entry(ZipWriter& writer, const ZipEntrySettings& settings,
                                            std::string_view name, DeflatedBytes bytes) {
  // The bytes move into the writer first, since the source made below reads them when the archive
  // is finished.
  HeldEntry& held = writer.held.emplace_back();
  held.bytes = std::move(bytes);
  zip_error_init(&held.error);
  zip_source_t* source = zip_source_function(writer.archive, deflated_source, &held);
  if (!source) return zip_failed();
  zip_int64_t index = zip_file_add(writer.archive, std::string(name).c_str(), source, ZIP_FL_ENC_UTF_8);
  if (index < 0) {
    // zip_file_add takes over the source only when it succeeds.
    zip_source_free(source);
    return zip_failed();
  }
  auto entry = static_cast<zip_uint64_t>(index);
  // Asking for Deflate matches what the source's stat reports, and that match lets libzip copy the
  // bytes unchanged. The DOS time goes before the date; both are 16-bit numbers, so a swap would
  // still compile.
  if (zip_set_file_compression(writer.archive, entry, ZIP_CM_DEFLATE, kEntryDeflateLevel) != 0 ||
      zip_file_set_dostime(writer.archive, entry, settings.dos_time, settings.dos_date, 0) != 0 ||
      zip_file_set_external_attributes(writer.archive, entry, 0, ZIP_OPSYS_UNIX, kEntryExternalAttributes) != 0) {
    return zip_failed();
  }
  return base::ok();
}

base::Result<void> finish_zip(ZipWriterHandle writer) {
  if (zip_close(writer->archive) != 0) return zip_failed();  // the handle discards it
  // A successful zip_close has freed the archive, so the pointer is cleared to keep the destructor
  // from discarding it again.
  writer->archive = nullptr;
  return base::ok();
}

}  // namespace diagnostics
