/*
 * Builds the parts of a toast that the desktop reads: the launch URI, a fixed-length tag and the
 * XML document. toast_xml passes each text taken from the note through escape_toast_xml, so that
 * no title, label or id can break the markup.
 */
#include "notifications/toast_content.h"

#include "base/text.h"

namespace notifications {

std::optional<std::string> toast_launch_uri(std::string_view route) {
  if (!is_app_route(route)) return std::nullopt;
  std::size_t index = 0;
  while (index < route.size()) {
    auto code_point = base::next_code_point(route, index);
    // A route with a space passes is_app_route but gets no URI, so its toast is shown without a
    // launch link.
    if (!code_point || base::is_white_space(*code_point)) return std::nullopt;
  }
  // Leading slashes are dropped: "/tasks/7" adds "tasks/7" to the scheme, and "/" alone gives the
  // home URI.
  std::size_t start = route.find_first_not_of('/');
  if (start == std::string_view::npos) return std::string(kLaunchHome);
  return std::string(kLaunchScheme) + std::string(route.substr(start));
}

std::uint64_t fnv1a_64(std::string_view bytes) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : bytes) {
    // FNV-1a mixes the byte in before multiplying; swapping the steps gives a different hash. The
    // product wraps modulo 2^64, as the algorithm intends.
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

std::string toast_tag(std::string_view tag) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::uint64_t hash = fnv1a_64(tag);
  std::string text = "ov-";
  // Takes four bits at a time from the top and keeps leading zeros, so the result has 19
  // characters whatever the tag's length: "ov-" and 16 digits.
  for (int shift = 60; shift >= 0; shift -= 4) text += kHex[(hash >> shift) & 0xF];
  return text;
}

std::string escape_toast_xml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t index = 0;
  while (index < text.size()) {
    std::size_t start = index;
    auto code_point = base::next_code_point(text, index);
    if (!code_point) {  // not UTF-8: the byte cannot be part of an XML document
      ++index;
      continue;
    }
    std::uint32_t c = *code_point;
    // XML 1.0 admits only tab, line feed and carriage return below 0x20, and neither U+FFFE nor
    // U+FFFF. These are dropped because escaping them would not make them legal.
    if (c < 0x20 && c != 0x09 && c != 0x0A && c != 0x0D) continue;
    if (c == 0xFFFE || c == 0xFFFF) continue;
    switch (c) {
      case '"':
        out += "&quot;";
        break;
      case '&':
        out += "&amp;";
        break;
      case '\'':
        out += "&apos;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        // Copies the character's original bytes, from `start` to where decoding moved `index`.
        out.append(text.substr(start, index - start));
    }
  }
  return out;
}

std::string toast_xml(const NoteRequest& note, const std::optional<std::string>& launch_uri) {
  std::string xml = "<toast";
  if (launch_uri) xml += " launch=\"" + escape_toast_xml(*launch_uri) + "\" activationType=\"protocol\"";
  xml += "><visual><binding template=\"ToastGeneric\">";
  xml += "<text>" + escape_toast_xml(note.title) + "</text>";
  if (!note.body.empty()) xml += "<text>" + escape_toast_xml(note.body) + "</text>";
  xml += "</binding></visual><audio silent=\"true\"/>";
  if (!note.actions.empty()) {
    xml += "<actions>";
    for (const auto& action : note.actions) {
      // The id travels as `arguments`, the text on_toast_activated compares with the note's ids to
      // recognise a press.
      xml += "<action content=\"" + escape_toast_xml(action.label) + "\" arguments=\"" + escape_toast_xml(action.id) +
             "\" activationType=\"foreground\"/>";
    }
    xml += "</actions>";
  }
  xml += "</toast>";
  return xml;
}

}  // namespace notifications
