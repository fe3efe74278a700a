#pragma once
// The dashboard's commands over the inbox: take the queued files, dismiss taken ones,
// read the text of a taken text file. All act for the main window only.
#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"
#include "share_in/inbox.h"

namespace share_in {

inline constexpr std::size_t kMaxTextBytes = 65'536;
inline constexpr const char* kNotTheAppWindow = "not the app window";
inline constexpr const char* kUnknown = "unknown";
inline constexpr const char* kGone = "gone";
inline constexpr const char* kNotText = "not_text";
inline constexpr const char* kUnreadable = "unreadable";
inline constexpr const char* kReadRecord = "share_in.read";

// Moves every queued file to the taken list and answers their views {id, name, size,
// kind}, oldest first; another window gets an empty array and nothing moves.
base::OrderedJson files_take(std::string_view window_label, ShareInbox& inbox);

// Forgets the taken files with these ids; another window changes nothing.
void files_dismiss(std::string_view window_label, ShareInbox& inbox, const std::vector<std::string>& ids);

// Reads the entry's file again, when it is still the very file handed in: its text, or
// "gone", "not_text", "unreadable". Records share_in.read for every read that succeeded.
base::Result<std::string> read_shared_text_task(const SharedFile& entry);

using TextReader = std::function<base::Result<std::string>(const SharedFile& entry)>;

// The text of the taken text file `id`, read by `reader`. The entry leaves the inbox,
// except when the read itself failed ("unreadable"), which may pass: then it stays
// where it was for a retry.
base::Result<std::string> files_read_text(std::string_view window_label, ShareInbox& inbox, std::string_view id,
                                          const TextReader& reader = read_shared_text_task);

// The text that read bytes give (at most 65,536 of them; `truncated` when the file held
// more): without a leading byte-order mark, valid UTF-8 (a character the limit cut in
// two is left out), no control character but tab, line feed and carriage return.
base::Result<std::string> judge_shared_text(std::string bytes, bool truncated);

}  // namespace share_in
