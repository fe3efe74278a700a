#include "save_out/saved_paths.h"

#include <cctype>

namespace save_out {
namespace {

// Marks in the key; neither can occur inside a component.
constexpr char kRootMark = '\x01';
constexpr char kComponentMark = '\0';

bool is_separator(char c, base::PathFlavour flavour) {
  return c == '/' || (flavour == base::PathFlavour::windows && c == '\\');
}

bool ascii_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

// The Windows prefix of `path` as it compares, and the rest after it: a drive letter in
// upper case; a verbatim (\\?\) or device (\\.\) prefix exactly; a UNC server and share
// exactly.
std::string windows_prefix(std::string_view& rest) {
  auto sep = [](char c) { return c == '/' || c == '\\'; };
  if (rest.size() >= 2 && ascii_letter(rest[0]) && rest[1] == ':') {
    std::string prefix(1, static_cast<char>(std::toupper(static_cast<unsigned char>(rest[0]))));
    prefix += ':';
    rest.remove_prefix(2);
    return prefix;
  }
  if (rest.size() >= 4 && rest[0] == '\\' && rest[1] == '\\' && (rest[2] == '?' || rest[2] == '.') && rest[3] == '\\') {
    std::string prefix(rest.substr(0, 4));
    rest.remove_prefix(4);
    return prefix;
  }
  if (rest.size() >= 2 && sep(rest[0]) && sep(rest[1])) {
    // \\server\share: both names belong to the prefix.
    rest.remove_prefix(2);
    auto name = [&] {
      std::size_t end = 0;
      while (end < rest.size() && !sep(rest[end])) ++end;
      std::string part(rest.substr(0, end));
      rest.remove_prefix(end);
      return part;
    };
    std::string prefix = "\\\\" + name();
    if (!rest.empty()) {
      rest.remove_prefix(1);
      prefix += "\\" + name();
    }
    return prefix;
  }
  return {};
}

}  // namespace

std::string saved_path_key(std::string_view path, base::PathFlavour flavour) {
  std::string key;
  std::string_view rest = path;
  if (flavour == base::PathFlavour::windows) key = windows_prefix(rest);
  if (!rest.empty() && is_separator(rest.front(), flavour)) key += kRootMark;
  std::size_t at = 0;
  while (at <= rest.size()) {
    std::size_t end = at;
    while (end < rest.size() && !is_separator(rest[end], flavour)) ++end;
    std::string_view component = rest.substr(at, end - at);
    if (!component.empty() && component != ".") {
      key += kComponentMark;
      key += component;
    }
    at = end + 1;
  }
  return key;
}

void remember_saved(Saved& saved, const std::filesystem::path& path) {
  auto paths = saved.paths.lock();  // a poisoned set is used as it stands
  paths->emplace(saved_path_key(path.native()), path);
}

std::optional<std::filesystem::path> find_saved(Saved& saved, std::string_view path) {
  std::string key = saved_path_key(path);
  auto paths = saved.paths.lock();
  auto found = paths->find(key);
  if (found == paths->end()) return std::nullopt;
  return found->second;
}

}  // namespace save_out
