#pragma once
// A notification the dashboard asks for: its fields, the checks it must pass and the cuts
// that bound what a toast shows.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "base/result.h"

namespace notifications {

// One button of the toast.
struct NoteAction {
  std::string id;
  std::string label;
  bool operator==(const NoteAction&) const = default;
};

struct NoteRequest {
  std::string tag;
  std::string title;
  std::string body;
  std::string route;
  std::vector<NoteAction> actions;
  base::Json data = base::Json::object();  // keys in ascending byte order
  bool operator==(const NoteRequest&) const = default;
};

inline constexpr std::size_t kTagLimit = 200;
inline constexpr std::size_t kTitleLimit = 160;
inline constexpr std::size_t kBodyLimit = 480;
inline constexpr std::size_t kLabelLimit = 24;
inline constexpr std::size_t kActionLimit = 3;
inline constexpr std::size_t kActionIdMaxBytes = 32;
inline constexpr std::size_t kDataEntryLimit = 8;
inline constexpr std::size_t kDataValueMaxBytes = 256;
inline constexpr std::size_t kRouteMaxBytes = 512;
// The word a button id may not be: the desktop's own name for a click on the body.
inline constexpr std::string_view kReservedActionId = "default";

inline constexpr std::string_view kNeedsTitle = "a notification needs a title";
inline constexpr std::string_view kNeedsAppRoute = "a notification opens an in-app route";
inline constexpr std::string_view kBadButtons = "bad notification buttons";
inline constexpr std::string_view kBadData = "bad notification data";

// The text trimmed of Unicode white space and, when it holds more than `limit`
// characters, cut to `limit` - 1 characters and U+2026.
std::string truncate_with_ellipsis(std::string_view text, std::size_t limit);

// True for a route inside the dashboard: 1 to 512 bytes, one leading "/" (not "//"), no
// control character.
bool is_app_route(std::string_view route);

// The actions with every label cut to 24 characters; ids, order and count kept.
std::vector<NoteAction> truncate_action_labels(std::vector<NoteAction> actions);

// The request checked and cut for showing, or the text it is refused with.
base::Result<NoteRequest> validate_note(NoteRequest note);

}  // namespace notifications
