/*
 * Chooses the content type of a served body from its leading bytes, and falls back on the request
 * path. content_type_for is the entry point: it runs the body through the signature table, where
 * the first matching row decides, and consults the extension table when no row matches or the path
 * ends in ".svg". The returned views refer to string literals, so they stay valid after the body
 * and the path are gone. A new signature must be placed with the order of the rows in mind.
 */
#include "config/content_type.h"

#include <array>

#include "base/text.h"

namespace config {
namespace {

// The size test comes first because substr throws when the offset lies past the end; a body that
// is too short is simply no match. For "ustar" at offset 257, at least 262 bytes are needed.
bool at(std::string_view body, std::size_t offset, std::string_view bytes) {
  return body.size() >= offset + bytes.size() && body.substr(offset, bytes.size()) == bytes;
}

using namespace std::string_view_literals;

// An ISO base media file: "ftyp" at offset 4, the major brand after it.
bool iso_brand(std::string_view body, std::string_view brand) { return at(body, 4, "ftyp") && at(body, 8, brand); }

bool is_mp4(std::string_view body) {
  // Brands are four bytes long, so shorter names carry a trailing space that is part of the
  // comparison. "M4A " is absent here because it has its own audio row further down.
  for (std::string_view brand : {"isom"sv, "iso2"sv, "iso4"sv, "iso5"sv, "iso6"sv, "mp41"sv, "mp42"sv, "avc1"sv,
                                 "dash"sv, "MSNV"sv, "M4V "sv, "f4v "sv, "mmp4"sv}) {
    if (iso_brand(body, brand)) return true;
  }
  return false;
}

// HTML documents as browsers recognise them: after white space, one of these tags (in any
// case) followed by a space or ">", or a comment opening.
bool is_html(std::string_view body) {
  std::size_t i = 0;
  // A UTF-8 byte order mark is three bytes long and may precede the white space.
  if (at(body, 0, "\xEF\xBB\xBF")) i = 3;
  while (i < body.size() && (body[i] == ' ' || body[i] == '\t' || body[i] == '\n' || body[i] == '\r' || body[i] == '\f')) ++i;
  const std::string_view rest = body.substr(i);
  static constexpr std::array kTags = {"<!doctype html"sv, "<html"sv, "<head"sv, "<script"sv, "<iframe"sv, "<h1"sv,
                                       "<div"sv,           "<font"sv, "<table"sv, "<a"sv,      "<style"sv,  "<title"sv,
                                       "<b"sv,             "<body"sv, "<br"sv,    "<p"sv};
  for (std::string_view tag : kTags) {
    // The body must be longer than the tag, since the byte after the tag is read next. That byte
    // keeps short tags from claiming longer ones: "<body>" fails for "<b" because an "o" follows,
    // then matches "<body" by its ">". A body that ends right after the tag name is not
    // recognised.
    if (rest.size() > tag.size() && base::starts_with_ascii_ci(rest, tag) &&
        (rest[tag.size()] == ' ' || rest[tag.size()] == '>')) {
      return true;
    }
  }
  return at(rest, 0, "<!--");
}

// A plain function pointer is enough because the lambdas in the table capture nothing, and it lets
// the whole table be a constant.
struct Signature {
  bool (*matches)(std::string_view body);
  std::string_view type;
};

// The length comes from sizeof less the closing zero, so zero bytes inside a signature count:
// "\x00" "asm" gives 4 bytes, whereas measuring up to the first zero would give an empty signature
// that matches every body. Some literals are split because a hex escape takes in all hex digits
// that follow; "\x7F" "ELF" written in one piece would read the E as part of the escape.
#define OV_AT(offset, bytes) [](std::string_view b) { return at(b, offset, std::string_view(bytes, sizeof(bytes) - 1)); }

// First match wins; ISO media files are told apart by brand.
constexpr Signature kSignatures[] = {
    // executables and libraries
    {OV_AT(0, "\x7F" "ELF"), "application/x-executable"},
    {OV_AT(0, "MZ"), "application/vnd.microsoft.portable-executable"},
    {OV_AT(0, "\xCF\xFA\xED\xFE"), "application/x-mach-binary"},
    {OV_AT(0, "\x00" "asm"), "application/wasm"},
    {OV_AT(0, "dex\n"), "application/vnd.android.dex"},
    // archives
    {OV_AT(0, "PK\x03\x04"), "application/zip"},
    {OV_AT(0, "\x1F\x8B"), "application/gzip"},
    {OV_AT(0, "BZh"), "application/x-bzip2"},
    {OV_AT(0, "\xFD" "7zXZ\x00"), "application/x-xz"},
    {OV_AT(0, "7z\xBC\xAF\x27\x1C"), "application/x-7z-compressed"},
    {OV_AT(0, "Rar!\x1A\x07"), "application/vnd.rar"},
    {OV_AT(0, "\x28\xB5\x2F\xFD"), "application/zstd"},
    {OV_AT(257, "ustar"), "application/x-tar"},
    {OV_AT(0, "MSCF"), "application/vnd.ms-cab-compressed"},
    {OV_AT(0, "!<arch>\n"), "application/x-unix-archive"},
    {OV_AT(0, "\xED\xAB\xEE\xDB"), "application/x-rpm"},
    {OV_AT(0, "SQLite format 3\x00"), "application/vnd.sqlite3"},
    // documents and books
    {OV_AT(0, "%PDF-"), "application/pdf"},
    {OV_AT(0, "{\\rtf"), "application/rtf"},
    {OV_AT(0, "%!PS"), "application/postscript"},
    {OV_AT(0, "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"), "application/x-ole-storage"},
    {OV_AT(60, "BOOKMOBI"), "application/x-mobipocket-ebook"},
    // images
    {OV_AT(0, "\xFF\xD8\xFF"), "image/jpeg"},
    {OV_AT(0, "\x89PNG\r\n\x1A\n"), "image/png"},
    {OV_AT(0, "GIF8"), "image/gif"},
    {[](std::string_view b) { return at(b, 0, "RIFF") && at(b, 8, "WEBP"); }, "image/webp"},
    {OV_AT(0, "BM"), "image/bmp"},
    {OV_AT(0, "II*\x00"), "image/tiff"},
    {OV_AT(0, "MM\x00*"), "image/tiff"},
    {[](std::string_view b) { return iso_brand(b, "avif"); }, "image/avif"},
    {[](std::string_view b) { return iso_brand(b, "heic") || iso_brand(b, "heix") || iso_brand(b, "mif1"); }, "image/heif"},
    {OV_AT(0, "\xFF\x0A"), "image/jxl"},
    {OV_AT(0, "8BPS"), "image/vnd.adobe.photoshop"},
    {OV_AT(0, "\x00\x00\x01\x00"), "image/x-icon"},
    // video
    {is_mp4, "video/mp4"},
    {[](std::string_view b) { return iso_brand(b, "qt  "); }, "video/quicktime"},
    {[](std::string_view b) { return iso_brand(b, "3gp4") || iso_brand(b, "3gp5"); }, "video/3gpp"},
    {OV_AT(0, "\x1A\x45\xDF\xA3"), "video/webm"},
    {[](std::string_view b) { return at(b, 0, "RIFF") && at(b, 8, "AVI "); }, "video/x-msvideo"},
    {OV_AT(0, "FLV\x01"), "video/x-flv"},
    {OV_AT(0, "\x00\x00\x01\xBA"), "video/mpeg"},
    // audio
    {[](std::string_view b) { return iso_brand(b, "M4A "); }, "audio/m4a"},
    {OV_AT(0, "ID3"), "audio/mpeg"},
    {OV_AT(0, "\xFF\xFB"), "audio/mpeg"},
    {OV_AT(0, "OggS"), "audio/ogg"},
    {OV_AT(0, "fLaC"), "audio/x-flac"},
    {[](std::string_view b) { return at(b, 0, "RIFF") && at(b, 8, "WAVE"); }, "audio/x-wav"},
    {OV_AT(0, "MThd"), "audio/midi"},
    {OV_AT(0, "#!AMR"), "audio/amr"},
    // fonts
    {OV_AT(0, "wOFF"), "application/font-woff"},
    {OV_AT(0, "wOF2"), "application/font-woff"},
    {OV_AT(0, "\x00\x01\x00\x00\x00"), "application/font-sfnt"},
    {OV_AT(0, "OTTO\x00"), "application/font-sfnt"},
    // text
    {is_html, "text/html"},
    {OV_AT(0, "<?xml "), "text/xml"},
    {OV_AT(0, "#!/"), "text/x-shellscript"},
};

#undef OV_AT

// The segment is stored without its dot and compared exactly, so upper-case extensions are not
// found.
struct Extension {
  std::string_view segment;
  std::string_view type;
};

constexpr Extension kExtensions[] = {
    {"css", "text/css"},      {"less", "text/css"},         {"sass", "text/css"},
    {"styl", "text/css"},     {"csv", "text/csv"},          {"html", "text/html"},
    {"ico", "image/vnd.microsoft.icon"},                    {"js", "text/javascript"},
    {"mjs", "text/javascript"}, {"json", "application/json"}, {"jsonld", "application/ld+json"},
    {"mp4", "video/mp4"},     {"bin", "application/octet-stream"}, {"rtf", "application/rtf"},
    {"svg", "image/svg+xml"}, {"txt", "text/plain"},
};

}  // namespace

std::optional<std::string_view> sniff_content_type(std::string_view body) {
  // Order matters where rows overlap: text rows stand last, so the binary formats are tried before
  // them.
  for (const Signature& row : kSignatures) {
    if (row.matches(body)) return row.type;
  }
  return std::nullopt;
}

std::string_view content_type_for_extension(std::string_view request_path) {
  // Takes the last dot of the whole path, not of its last component: "/app.min.js" gives "js",
  // while "/v1.2/page" gives "2/page", which is unknown and becomes "text/html". A path that ends
  // in a dot gives an empty segment with the same outcome.
  const std::size_t dot = request_path.rfind('.');
  const std::string_view segment = dot == std::string_view::npos ? request_path : request_path.substr(dot + 1);
  for (const Extension& row : kExtensions) {
    if (row.segment == segment) return row.type;
  }
  return "text/html";
}

std::string_view content_type_for(std::string_view body, std::string_view request_path) {
  // SVG files often open with an XML declaration, which the table would report as "text/xml";
  // browsers need "image/svg+xml" to show them as images. The size test guards the subtraction for
  // paths shorter than four characters.
  const bool svg = request_path.size() >= 4 && request_path.substr(request_path.size() - 4) == ".svg";
  if (!svg) {
    // The body outranks the path: PNG bytes requested as "/logo.txt" are sent as "image/png".
    if (auto sniffed = sniff_content_type(body)) return *sniffed;
  }
  return content_type_for_extension(request_path);
}

}  // namespace config
