#include "share_in/commands.h"

#include <algorithm>
#include <cstdint>
#include <exception>

#include "base/text.h"
#include "diagnostics/writer.h"
#include "port/shared_file.h"

namespace share_in {
namespace {

constexpr const char* kMainWindowLabel = "main";
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

bool is_continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// True when `tail` is the start of a valid UTF-8 sequence that lacks its last bytes.
bool is_cut_sequence(std::string_view tail) {
  if (tail.empty()) return false;
  auto lead = static_cast<unsigned char>(tail[0]);
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // the range of the second byte
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    // After E0 a second byte below A0 would be an overlong form; after ED one above 9F would
    // encode a surrogate.
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  } else {
    return false;
  }
  // A tail of full length isn't cut but wrong: E2 82 is the start of E2 82 AC, while E2 82 41
  // fails here.
  if (tail.size() >= length) return false;
  for (std::size_t i = 1; i < tail.size(); ++i) {
    auto c = static_cast<unsigned char>(tail[i]);
    if (!is_continuation(c)) return false;
    if (i == 1 && (c < low || c > high)) return false;
  }
  return true;
}

bool allowed_character(std::uint32_t c) {
  if (c == 0x09 || c == 0x0A || c == 0x0D) return true;
  return !(c < 0x20 || (c >= 0x7f && c <= 0x9f));
}

}  // namespace

base::OrderedJson files_take(std::string_view window_label, ShareInbox& inbox) {
  base::OrderedJson views = base::OrderedJson::array();
  if (window_label != kMainWindowLabel) return views;
  auto files = inbox.files.lock();  // a poisoned inbox is used as it stands
  std::vector<SharedFile> queued = std::move(files->queued);
  files->queued.clear();
  for (auto& file : queued) {
    base::OrderedJson view;
    view["id"] = file.id;
    view["name"] = file.name;
    view["size"] = file.size;
    view["kind"] = kind_text(file.kind);
    views.push_back(std::move(view));
    files->taken.push_back(std::move(file));
  }
  // The queue is capped at 16 when filled, so this drops older taken entries, not the ones just
  // returned.
  cap_share_inbox(files->taken);
  return views;
}

void files_dismiss(std::string_view window_label, ShareInbox& inbox, const std::vector<std::string>& ids) {
  if (window_label != kMainWindowLabel) return;
  auto files = inbox.files.lock();
  std::erase_if(files->taken, [&](const SharedFile& file) {
    return std::find(ids.begin(), ids.end(), file.id) != ids.end();
  });
}

base::Result<std::string> files_read_text(std::string_view window_label, ShareInbox& inbox, std::string_view id,
                                          const TextReader& reader) {
  if (window_label != kMainWindowLabel) return base::fail(kNotTheAppWindow);
  SharedFile entry;
  std::size_t position = 0;
  {
    auto files = inbox.files.lock();
    auto found = std::find_if(files->taken.begin(), files->taken.end(),
                              [&](const SharedFile& file) { return file.id == id; });
    if (found == files->taken.end()) return base::fail(kUnknown);
    position = static_cast<std::size_t>(found - files->taken.begin());
    // The entry is out of the list during the read, so a second call for the same id meanwhile
    // gets "unknown".
    entry = std::move(*found);
    files->taken.erase(found);
  }
  base::Result<std::string> text = base::fail(kUnreadable);
  try {
    text = reader(entry);
  } catch (...) {
    // A reader that throws counts as a failed read, so the entry isn't lost.
    text = base::fail(kUnreadable);
  }
  if (!text && text.error() == kUnreadable) {
    // A read that failed may succeed later: the entry goes back where it was.
    auto files = inbox.files.lock();
    // The list may have shrunk while unlocked: an entry from position 5 goes to the end of a list
    // now holding 3.
    position = std::min(position, files->taken.size());
    files->taken.insert(files->taken.begin() + static_cast<std::ptrdiff_t>(position), std::move(entry));
    cap_share_inbox(files->taken);
  }
  return text;
}

base::Result<std::string> read_shared_text_task(const SharedFile& entry) {
  if (entry.kind != SharedKind::text) return base::fail(kNotText);
  auto opened = port::open_shared_file(entry.path);
  if (!opened || !(opened->identity == entry.identity)) return base::fail(kGone);
  auto bytes = port::read_at_most(opened->file, kMaxTextBytes + 1);
  if (!bytes) return base::fail(kUnreadable);
  bool truncated = bytes->size() > kMaxTextBytes;
  if (truncated) bytes->resize(kMaxTextBytes);
  diagnostics::record(kReadRecord, {{"truncated", truncated}});
  return judge_shared_text(std::move(*bytes), truncated);
}

base::Result<std::string> judge_shared_text(std::string bytes, bool truncated) {
  if (std::string_view(bytes).starts_with(kByteOrderMark)) bytes.erase(0, kByteOrderMark.size());
  std::size_t at = 0;
  while (at < bytes.size()) {
    std::size_t start = at;
    auto code = base::next_code_point(bytes, at);
    if (!code) {
      // With E2 82 as the last of 65,536 bytes, the text ends at 65,534; the same ending in a file
      // that wasn't truncated is not text.
      if (truncated && is_cut_sequence(std::string_view(bytes).substr(start))) {
        bytes.resize(start);
        break;
      }
      return base::fail(kNotText);
    }
    if (!allowed_character(*code)) return base::fail(kNotText);
  }
  return bytes;
}

}  // namespace share_in
