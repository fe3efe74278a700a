#pragma once
// Reads a Content-Security-Policy header back as directive -> sources, so tests compare the
// policy as a set of directives whatever order they were sent in.
#include <map>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace config_testing {

using ParsedPolicy = std::map<std::string, std::vector<std::string>>;

inline ParsedPolicy parse_policy_header(std::string_view header) {
  ParsedPolicy parsed;
  std::size_t start = 0;
  while (start <= header.size()) {
    std::size_t end = header.find("; ", start);
    if (end == std::string_view::npos) end = header.size();
    std::istringstream words{std::string(header.substr(start, end - start))};
    std::string name, source;
    words >> name;
    auto& sources = parsed[name];
    while (words >> source) sources.push_back(source);
    start = end + 2;
  }
  return parsed;
}

inline std::vector<std::string> words(std::string_view text) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> out;
  for (std::string word; in >> word;) out.push_back(word);
  return out;
}

}  // namespace config_testing
