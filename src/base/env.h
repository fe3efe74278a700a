#pragma once
// The one accessor for environment variables. Core functions take an Env so tests give
// their own values instead of changing the process environment.
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace base {

struct Env {
  std::function<std::optional<std::string>(const std::string&)> get;

  // The value, or none when unset.
  std::optional<std::string> operator()(const std::string& name) const { return get(name); }
  // The value when set and not empty.
  std::optional<std::string> non_empty(const std::string& name) const;
};

// Reads the process environment.
const Env& process_env();

// Reads only the given values.
Env fixed_env(std::map<std::string, std::string> values);

}  // namespace base
