/*
 * Splits, joins and searches PATH-like lists under Posix or Windows rules. Splitting removes
 * Windows quotes and joining puts them back only where an entry needs them, so the two together
 * normalise a list. find_on_path applies the platform's own rules and considers absolute entries
 * alone.
 */
#include "zyt/path_list.h"

#include <cctype>
#include <system_error>

#include "port/process.h"

namespace zyt {

// Under Windows rules "C:\a;b";C:\c gives C:\a;b and C:\c: quotes protect a separator and are
// dropped. Empty entries are kept, so an empty value yields one empty entry.
std::vector<std::string> split_path_list(std::string_view value, PathRules rules) {
  const char separator = rules == PathRules::Posix ? ':' : ';';
  const bool quotes_group = rules == PathRules::Windows;
  std::vector<std::string> entries;
  std::string entry;
  bool quoted = false;
  for (char c : value) {
    if (quotes_group && c == '"') {
      quoted = !quoted;
    } else if (c == separator && !quoted) {
      entries.push_back(std::move(entry));
      // A moved-from string has an unspecified value, so it is cleared before the next entry is
      // gathered.
      entry.clear();
    } else {
      entry.push_back(c);
    }
  }
  entries.push_back(std::move(entry));
  return entries;
}

// Answers none when an entry can't be written in the list's syntax: Posix has no way to quote a
// colon, and a Windows entry can't hold a quote.
std::optional<std::string> join_path_list(const std::vector<std::string>& entries, PathRules rules) {
  std::string joined;
  const char separator = rules == PathRules::Posix ? ':' : ';';
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const std::string& entry = entries[i];
    if (i > 0) joined.push_back(separator);
    if (rules == PathRules::Posix) {
      if (entry.find(':') != std::string::npos) return std::nullopt;
      joined += entry;
      continue;
    }
    if (entry.find('"') != std::string::npos) return std::nullopt;
    if (entry.find(';') != std::string::npos) {
      joined += '"' + entry + '"';
    } else {
      joined += entry;
    }
  }
  return joined;
}

// Quotes that protect nothing disappear: "C:\a";C:\b is handed on as C:\a;C:\b.
std::string child_path_env(const base::Env& env, PathRules rules) {
  std::string value = env("PATH").value_or("");
  auto joined = join_path_list(split_path_list(value, rules), rules);
  return joined ? *joined : value;
}

// For Windows, C:\x and \\server\x are absolute, but C:x and \x are not, as they depend on the
// current folder or drive.
bool is_absolute_entry(std::string_view entry, PathRules rules) {
  if (rules == PathRules::Posix) return !entry.empty() && entry.front() == '/';
  auto is_slash = [](char c) { return c == '\\' || c == '/'; };
  if (entry.size() >= 3 && std::isalpha(static_cast<unsigned char>(entry[0])) && entry[1] == ':' &&
      is_slash(entry[2])) {
    return true;
  }
  return entry.size() >= 2 && is_slash(entry[0]) && is_slash(entry[1]);
}

std::optional<std::filesystem::path> find_on_path(std::string_view path_value, std::string_view file_name) {
  for (const auto& entry : split_path_list(path_value, kNativePathRules)) {
    // Skipping empty and relative entries keeps the current folder from deciding which program is
    // found; among the rest, the first match wins.
    if (!is_absolute_entry(entry, kNativePathRules)) continue;
    std::filesystem::path candidate = std::filesystem::path(entry) / file_name;
    if (port::is_startable_program(candidate)) return candidate;
  }
  return std::nullopt;
}

}  // namespace zyt
