/*
 * Turns one page event from untyped JSON into at most one journal record. The value is first read
 * into a FrontendEvent, where a missing or mistyped key becomes empty or none instead of an error;
 * the event's kind then selects which fields are built. Page texts pass through guarded or
 * file_of_url before they become fields, so a record holds a safe token or a fixed word in their
 * place. The finished fields go to record_event, whose answer is returned.
 */
#include "diagnostics/frontend_event.h"

#include <limits>

#include "base/text.h"
#include "diagnostics/guards.h"
#include "diagnostics/writer.h"

namespace diagnostics {
namespace {

constexpr std::string_view kReadyKind = "frontend.ready";
constexpr std::string_view kErrorKind = "frontend.error";
constexpr std::string_view kRejectionKind = "frontend.unhandled_rejection";
constexpr std::string_view kResourceKind = "frontend.resource_error";

// What a text becomes when the page gave none, and when what it gave is not recordable.
constexpr std::string_view kNoText = "none";
constexpr std::string_view kUnsafeText = "other";

std::string text_key(const base::Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Reads whole numbers only: 3.0 is a floating-point value and gives none. An unsigned value above
// the signed maximum, such as 9223372036854775808, also gives none instead of wrapping to a
// negative number.
std::optional<std::int64_t> integer_key(const base::Json& object, const char* key) {
  auto it = object.find(key);
  if (it == object.end()) return std::nullopt;
  // This test stands first because is_number_integer is true for unsigned values too, and would
  // skip the range check.
  if (it->is_number_unsigned()) {
    auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) return it->get<std::int64_t>();
  return std::nullopt;
}

// "TypeError" stays as it is, "my error" becomes "other" because of the space, and an empty text
// becomes "none".
std::string guarded(std::string_view text) {
  if (text.empty()) return std::string(kNoText);
  return std::string(is_safe_token(text) ? text : kUnsafeText);
}

// The file a script URL names, without its folders, query or fragment: the coordinate
// that tells which of the bundle's files failed, and nothing of where it was served.
std::string file_of_url(std::string_view url) {
  if (url.empty()) return std::string(kNoText);
  // The query goes before the last slash is sought, since it may hold slashes itself:
  // "/assets/app.js?from=/a/b" must give "app.js", not "b". A URL that ends in a slash leaves no
  // file name and gives "other".
  url = url.substr(0, url.find_first_of("?#"));
  auto slash = url.rfind('/');
  std::string_view file = slash == std::string_view::npos ? url : url.substr(slash + 1);
  return std::string(!file.empty() && is_safe_token(file) ? file : kUnsafeText);
}

base::Json failure_fields(const FrontendEvent& event) {
  base::Json fields = base::Json::object();
  fields["is_error"] = event.is_error;
  fields["name"] = guarded(event.name);
  fields["reason_type"] = guarded(event.reason_type);
  // The key is left out, not set to null, when the page gave no number.
  if (event.code) fields["code"] = *event.code;
  return fields;
}

}  // namespace

std::optional<FrontendEvent> read_frontend_event(const base::Json& value) {
  if (!value.is_object()) return std::nullopt;
  FrontendEvent event;
  event.kind = text_key(value, "kind");
  event.path = text_key(value, "path");
  event.ua = text_key(value, "ua");
  event.entry = text_key(value, "entry");
  event.scripts = integer_key(value, "scripts");
  auto is_error = value.find("is_error");
  // The type is tested before get<bool>, which throws on a value that is not a boolean.
  event.is_error = is_error != value.end() && is_error->is_boolean() && is_error->get<bool>();
  event.name = text_key(value, "name");
  event.message = text_key(value, "message");
  auto code = value.find("code");
  // The JSON value is kept as it came, so an integer code stays an integer and a fractional one
  // keeps its fraction.
  if (code != value.end() && code->is_number()) event.code = *code;
  event.stack = text_key(value, "stack");
  event.filename = text_key(value, "filename");
  event.line = integer_key(value, "line");
  event.col = integer_key(value, "col");
  event.reason_type = text_key(value, "reason_type");
  event.tag = text_key(value, "tag");
  event.src = text_key(value, "src");
  return event;
}

bool record_frontend_event(DiagnosticsStore& store, const base::Json& value) {
  auto event = read_frontend_event(value);
  if (!event) return false;
  if (event->kind == "ready") {
    base::Json fields = base::Json::object();
    fields["entry"] = file_of_url(event->entry);
    // A missing, zero or negative count is recorded as 0.
    fields["scripts"] = event->scripts && *event->scripts > 0 ? *event->scripts : 0;
    return record_event(store, kReadyKind, std::move(fields), false);
  }
  if (event->kind == "error") {
    base::Json fields = failure_fields(*event);
    fields["file"] = file_of_url(event->filename);
    fields["line"] = event->line.value_or(0);
    fields["col"] = event->col.value_or(0);
    return record_event(store, kErrorKind, std::move(fields), false, kFrontendRateLimit);
  }
  if (event->kind == "unhandled_rejection") {
    return record_event(store, kRejectionKind, failure_fields(*event), false, kFrontendRateLimit);
  }
  if (event->kind == "resource_error") {
    base::Json fields = base::Json::object();
    // Lower-casing makes "SCRIPT" and "script" the same recorded tag.
    fields["tag"] = guarded(base::ascii_lower(event->tag));
    fields["has_src"] = !event->src.empty();
    return record_event(store, kResourceKind, std::move(fields), false, kFrontendRateLimit);
  }
  return false;
}

}  // namespace diagnostics
