/*
 * Works on paths purely as text, with '/' as the only separator; the disk is never consulted, so
 * links and missing files make no difference. Most rules split the path with parts_of, change the
 * list and put it back with joined. Splitting loses the leading slash, so callers needing it ask
 * is_absolute_path about the original text.
 */
#include "framework/path_rules.h"

namespace framework {
namespace {

// The parts between separators, without empty ones and ".".
std::vector<std::string> parts_of(const std::string& path) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  // The equal case lets an empty path or one ending in '/' yield a last empty part, which is
  // dropped; the next start then passes the size and ends the loop. "/a//./b/" gives "a" and "b".
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    std::string part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

std::string joined(const std::vector<std::string>& parts, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) {
    if (i) text += '/';
    text += parts[i];
  }
  return text;
}

std::optional<std::string> file_name(const std::string& path) {
  auto parts = parts_of(path);
  // A path ending in ".." names a folder whose name the text does not tell.
  if (parts.empty() || parts.back() == "..") return std::nullopt;
  return parts.back();
}

}  // namespace

bool is_absolute_path(const std::string& path) { return !path.empty() && path[0] == '/'; }

std::string normalize_path(const std::string& path) {
  if (path.empty()) return ".";
  bool absolute = is_absolute_path(path);
  bool trailing = path.back() == '/';
  std::vector<std::string> kept;
  for (auto& part : parts_of(path)) {
    if (part == "..") {
      // A ".." removes the part before it. With nothing left to remove it is kept in a relative
      // path and dropped at the root: "a/../../b" gives "../b", "/../a" gives "/a".
      if (!kept.empty() && kept.back() != "..") {
        kept.pop_back();
      } else if (!absolute) {
        kept.push_back(part);
      }
    } else {
      kept.push_back(part);
    }
  }
  std::string text = joined(kept, kept.size());
  if (text.empty() && !absolute) text = ".";
  // The root has an empty text here, so the check keeps "/" from becoming "//".
  if (trailing && !text.empty()) text += '/';
  return absolute ? "/" + text : text;
}

std::string join_paths(const std::vector<std::string>& parts) {
  std::string text;
  for (const auto& part : parts) {
    if (part.empty()) continue;
    // A later part with a leading slash does not start over: "a" and "/b" give "a/b".
    if (!text.empty()) text += '/';
    text += part;
  }
  return text.empty() ? "." : normalize_path(text);
}

std::string resolve_paths(const std::vector<std::string>& parts, const std::string& current_folder) {
  std::string text;
  bool absolute = false;
  // Goes from the last part backwards and stops at the first absolute one, as earlier parts no
  // longer matter: "/x", "/y", "z" give "/y/z".
  for (auto part = parts.rbegin(); part != parts.rend() && !absolute; ++part) {
    if (part->empty()) continue;
    text = text.empty() ? *part : *part + "/" + text;
    absolute = is_absolute_path(*part);
  }
  if (!absolute) text = text.empty() ? current_folder : current_folder + "/" + text;
  std::string normal = normalize_path(text);
  // The size check keeps the root's only slash.
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

base::Result<std::string> dirname_of(const std::string& path) {
  auto parts = parts_of(path);
  // "/", "." and an empty path have no parts, so they are refused.
  if (parts.empty()) return base::fail("the path `" + path + "` has no parent folder");
  std::string parent = joined(parts, parts.size() - 1);
  return is_absolute_path(path) ? "/" + parent : parent;
}

base::Result<std::string> extname_of(const std::string& path) {
  auto name = file_name(path);
  std::size_t dot = name ? name->rfind('.') : std::string::npos;
  // A dot in first place marks a hidden file, not an extension, so ".profile" is refused.
  if (!name || dot == std::string::npos || dot == 0) return base::fail("the path `" + path + "` has no extension");
  return name->substr(dot + 1);
}

base::Result<std::string> basename_of(const std::string& path, const std::optional<std::string>& ext) {
  auto name = file_name(path);
  if (!name) return base::fail("the path `" + path + "` has no file name");
  // The name must be longer than ext, so ".txt" with ext ".txt" stays whole instead of becoming
  // empty.
  if (ext && !ext->empty() && name->size() > ext->size() &&
      name->compare(name->size() - ext->size(), ext->size(), *ext) == 0) {
    return name->substr(0, name->size() - ext->size());
  }
  return *name;
}

}  // namespace framework
