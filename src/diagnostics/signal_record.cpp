#include "diagnostics/signal_record.h"

#include <unistd.h>

#include <atomic>
#include <cstring>

#include "diagnostics/time_forms.h"
#include "diagnostics/writer_access.h"

namespace diagnostics {
namespace {

// A launch id is 36 characters; anything longer is not the store's.
constexpr std::size_t kLaunchIdRoom = 64;
constexpr std::size_t kLineRoom = 512;

char g_launch_id[kLaunchIdRoom];
std::atomic<std::size_t> g_launch_id_size{0};

struct LineBuilder {
  char text[kLineRoom];
  std::size_t size = 0;

  void add(const char* bytes, std::size_t count) {
    if (count > kLineRoom - size) count = kLineRoom - size;
    std::memcpy(text + size, bytes, count);
    size += count;
  }
  void add(const char* bytes) { add(bytes, std::strlen(bytes)); }
  void add_number(std::uint64_t value) {
    char digits[24];
    std::size_t n = 0;
    do {
      digits[n++] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value > 0);
    while (n > 0) add(&digits[--n], 1);
  }
};

bool write_all(int fd, const char* bytes, std::size_t size) {
  while (size > 0) {
    ssize_t written = ::write(fd, bytes, size);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes += written;
    size -= static_cast<std::size_t>(written);
  }
  return true;
}

}  // namespace

void prepare_signal_record(const DiagnosticsStore& store) {
  std::size_t size = store.launch_id.size() < kLaunchIdRoom ? store.launch_id.size() : 0;
  g_launch_id_size.store(0);
  std::memcpy(g_launch_id, store.launch_id.data(), size);
  g_launch_id_size.store(size);
}

bool write_signal_record(DiagnosticsStore& store, const char* code) {
  const std::size_t id_size = g_launch_id_size.load();
  if (id_size == 0 || thread_is_writing()) return false;
  // Read without the writer's lock, which the crashing thread may hold: a dying process
  // takes the small chance of a sequence number given twice over a record never written.
  const int fd = std::atomic_ref<int>(store.writer.file).load(std::memory_order_relaxed);
  if (fd < 0) return false;
  const std::uint64_t seq = std::atomic_ref<std::uint64_t>(store.writer.seq).fetch_add(1) + 1;

  char time[kTimestampBufferBytes];
  char* time_end = write_timestamp(time, store.clock.wall());

  // The writer's own form: compact JSON, keys in ascending byte order, a line feed.
  LineBuilder line;
  line.add("{\"code\":\"");
  line.add(code);
  line.add("\",\"component\":\"shell\",\"kind\":\"");
  line.add(kNativeExceptionKind.data(), kNativeExceptionKind.size());
  line.add("\",\"launch_id\":\"");
  line.add(g_launch_id, id_size);
  line.add("\",\"seq\":");
  line.add_number(seq);
  line.add(",\"ts\":\"");
  line.add(time, static_cast<std::size_t>(time_end - time));
  line.add("\"}\n");
  if (!write_all(fd, line.text, line.size)) return false;
  ::fdatasync(fd);
  return true;
}

}  // namespace diagnostics
