#pragma once
// Links to the Quorlets service on the command line: the program's own `orvantide:` links
// and web links to the service's join and file pages. Accepted links wait in `Pending`
// until the dashboard takes them (links_take).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/lockable.h"
#include "framework/app.h"

namespace shell {

// The most links the queue keeps; beyond it the oldest go.
inline constexpr std::size_t kPendingLinkLimit = 16;
// The longest link accepted, in UTF-8 bytes.
inline constexpr std::size_t kLinkMaxBytes = 2048;
inline constexpr std::string_view kLinkSchemePrefix = "orvantide:";
// The paths after a web origin that name a page the dashboard can open.
inline constexpr std::string_view kServicePathPrefixes[] = {"j/", "join/", "f/"};

inline constexpr const char* kLinksOpenEvent = "links://open";
inline constexpr const char* kLinksReceivedRecord = "links.received";

// The queue of links not yet taken, oldest first.
struct Pending {
  base::Lockable<std::vector<std::string>> links;
};

// The link to keep (trimmed, letter case unchanged), or none when `text` is not a link
// of the program's scheme or a page of the service's web origins on `service_domain`.
std::optional<std::string> validate_service_link(std::string_view text, std::string_view service_domain);
// The same for the service domain of this build.
std::optional<std::string> validate_service_link(std::string_view text);

// The accepted links among `arguments` after the first (the program's path), in order.
std::vector<std::string> scan_link_args(const std::vector<std::string>& arguments);

// Appends `links` to the queue and drops the oldest beyond the limit.
void queue_links(Pending& pending, const std::vector<std::string>& links);

// Empties the queue and gives what it held, oldest first.
std::vector<std::string> take_links(Pending& pending);

// A later launch's arguments (its program path first) and working folder: hands them to
// the link-scheme plugin and the share-in intake, brings the main window forward and
// queues the accepted links, then records `links.received` and sends `links://open` when
// at least one was queued.
void receive_links(framework::App& app, std::vector<std::string> arguments, std::string working_folder);

}  // namespace shell
