/*
 * Wraps a lookup function in an Env, so callers read the process environment and a fixed map the
 * same way.
 */
#include "base/env.h"

#include <cstdlib>
#include <memory>

namespace base {

std::optional<std::string> Env::non_empty(const std::string& name) const {
  auto value = get(name);
  if (!value || value->empty()) return std::nullopt;
  return value;
}

const Env& process_env() {
  static const Env env{[](const std::string& name) -> std::optional<std::string> {
    const char* value = std::getenv(name.c_str());
    if (!value) return std::nullopt;
    return std::string(value);
  }};
  return env;
}

Env fixed_env(std::map<std::string, std::string> values) {
  // Copies of the Env share this one read-only map, which lives until the last copy is gone.
  auto shared = std::make_shared<const std::map<std::string, std::string>>(std::move(values));
  return Env{[shared](const std::string& name) -> std::optional<std::string> {
    auto it = shared->find(name);
    if (it == shared->end()) return std::nullopt;
    return it->second;
  }};
}

}  // namespace base
