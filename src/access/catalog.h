#pragma once
// The permission catalog: for every plugin whose commands a page can call, the named
// permissions that allow or deny them and the named sets of such permissions. It only
// declares what can be granted; the access check never reads it.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace access_control {

// Text-keyed maps compare byte by byte, a key that is a prefix of another first.
template <class T>
using TextMap = std::map<std::string, T, std::less<>>;

struct CommandLists {
  std::vector<std::string> allow;
  std::vector<std::string> deny;
};

struct PermissionScope {
  std::optional<std::vector<base::Json>> allow;  // absent is not the same as empty
  std::optional<std::vector<base::Json>> deny;
};

struct Permission {
  std::string identifier;
  std::optional<uint64_t> version;  // never zero when present
  std::optional<std::string> description;
  CommandLists commands;
  PermissionScope scope;
  std::optional<std::vector<std::string>> platforms;
};

struct PermissionSet {
  std::string identifier;
  std::string description;
  // Each member is an identifier of the same manifest or "<manifest key>:<identifier>".
  std::vector<std::string> permissions;
};

struct PluginManifest {
  std::optional<PermissionSet> default_set;  // identifier "default" when present
  TextMap<Permission> permissions;           // filed under a copy of each identifier
  TextMap<PermissionSet> permission_sets;    // named sets besides the default set
  std::optional<base::Json> global_scope_schema;
};

using PermissionCatalog = TextMap<PluginManifest>;

inline constexpr std::string_view kDefaultSetIdentifier = "default";
inline constexpr std::string_view kBuiltinManifestPrefix = "core:";
inline constexpr std::string_view kCommandKeyPrefix = "plugin:";

// The program's catalog, built from the constant manifest tables.
PermissionCatalog build_permission_catalog();

// A manifest by key, or null.
const PluginManifest* find_manifest(const PermissionCatalog& catalog, std::string_view key);
// A permission of the manifest by identifier, or null.
const Permission* find_permission(const PluginManifest& manifest, std::string_view identifier);
// A set of the manifest by identifier ("default" finds the default set), or null.
const PermissionSet* find_permission_set(const PluginManifest& manifest, std::string_view identifier);

// "allow-read-text" for ("allow", "read_text"): the prefix, a dash, the command with
// every `_` written `-`.
std::string permission_identifier(std::string_view allow_or_deny, std::string_view command);
// The plugin name under which a manifest's commands are called: the key without "core:".
std::string_view plugin_name(std::string_view manifest_key);
// "plugin:<plugin>|<command>".
std::string command_key(std::string_view plugin, std::string_view command);

}  // namespace access_control
