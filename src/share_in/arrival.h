#pragma once
// Files handed in: each checked on a thread of its own ("share-in-arrive"), the accepted
// ones queued in the inbox, the dashboard told with files://open.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "share_in/inbox.h"

namespace share_in {

inline constexpr std::uint64_t kMaxSharedFileBytes = 104'857'600;  // 100 MiB
inline constexpr const char* kArriveThread = "share-in-arrive";
inline constexpr const char* kFilesOpenEvent = "files://open";
inline constexpr const char* kReceivedRecord = "share_in.received";

// What one hand-in does beside checking the files.
struct ArrivalHooks {
  std::function<std::shared_ptr<ShareInbox>()> find_inbox;  // none: accepted files are dropped
  std::function<void()> show_main_window;
  std::function<void()> emit_files_open;  // a failure to emit is the hook's to ignore
};

// The accepted files among `paths`, in order, at most 16 (the rest are not looked at):
// local, free of links on the way, a name with a shared type's extension, a regular
// file of at most 100 MiB.
std::vector<SharedFile> filter_shared_paths(const std::vector<std::string>& paths);

// The body of "share-in-arrive": filters, records share_in.received, queues, brings the
// main window forward and emits files://open; nothing at all when no file passed.
void receive_shared_files(const std::vector<std::string>& paths, const ArrivalHooks& hooks);

// Turns the arguments into paths on the caller's thread (text only) and, when any
// results, starts "share-in-arrive" for them, detached.
void spawn_share_in_arrive(const std::vector<std::string>& arguments, const std::optional<std::string>& working_folder,
                           ArrivalHooks hooks);

}  // namespace share_in
