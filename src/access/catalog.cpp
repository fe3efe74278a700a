/*
 * Expands the constant manifest rows into the permission catalog and answers lookups in it. Each
 * row passes through build_manifest, which files the URL-scoped permissions first and then an
 * allow and a deny permission for every command. The find functions return pointers into the
 * catalog or manifest they are given, so a result lasts only as long as that entry does.
 */
#include "access/catalog.h"

#include "access/manifest_table.h"

namespace access_control {

namespace {

// The identifier is written with dashes while the list keeps the command's own spelling: ("allow",
// "read_text") gives "allow-read-text" with "read_text" in the allow list. Any first word other
// than "allow" files the command under deny.
Permission command_permission(std::string_view allow_or_deny, std::string_view command) {
  Permission permission;
  permission.identifier = permission_identifier(allow_or_deny, command);
  auto& list = allow_or_deny == "allow" ? permission.commands.allow : permission.commands.deny;
  list.emplace_back(command);
  return permission;
}

Permission url_scope_permission(const tables::UrlScopePermissionRow& row) {
  Permission permission;
  permission.identifier = std::string(row.identifier);
  std::vector<base::Json> allow;
  for (std::string_view url : row.allowed_urls) {
    allow.push_back(base::Json{{"url", std::string(url)}});
  }
  // Set even when the row lists no URLs, so the allow scope is then present but empty; the deny
  // scope stays absent.
  permission.scope.allow = std::move(allow);
  return permission;
}

void insert_permission(PluginManifest& manifest, Permission permission) {
  // The key is copied out before the permission is moved, since the move may empty its identifier.
  std::string key = permission.identifier;
  manifest.permissions.insert_or_assign(std::move(key), std::move(permission));
}

PluginManifest build_manifest(const tables::ManifestRow& row) {
  PluginManifest manifest;
  if (row.has_default_set) {
    PermissionSet set;
    set.identifier = std::string(kDefaultSetIdentifier);
    for (std::string_view member : row.default_members) set.permissions.emplace_back(member);
    manifest.default_set = std::move(set);
  }
  // A later insert replaces an earlier one with the same identifier, so a command's permission
  // would win over a scoped one.
  for (const auto& scoped : row.url_scope_permissions) insert_permission(manifest, url_scope_permission(scoped));
  for (std::string_view command : row.commands) insert_permission(manifest, command_permission("allow", command));
  for (std::string_view command : row.commands) insert_permission(manifest, command_permission("deny", command));
  return manifest;
}

}  // namespace

PermissionCatalog build_permission_catalog() {
  PermissionCatalog catalog;
  for (const tables::ManifestRow& row : tables::kManifestRows) {
    catalog.insert_or_assign(std::string(row.key), build_manifest(row));
  }
  return catalog;
}

const PluginManifest* find_manifest(const PermissionCatalog& catalog, std::string_view key) {
  auto found = catalog.find(key);
  return found == catalog.end() ? nullptr : &found->second;
}

const Permission* find_permission(const PluginManifest& manifest, std::string_view identifier) {
  auto found = manifest.permissions.find(identifier);
  return found == manifest.permissions.end() ? nullptr : &found->second;
}

const PermissionSet* find_permission_set(const PluginManifest& manifest, std::string_view identifier) {
  // The default set is kept outside the permission_sets map, so this name never reaches the map
  // lookup.
  if (identifier == kDefaultSetIdentifier) {
    return manifest.default_set ? &*manifest.default_set : nullptr;
  }
  auto found = manifest.permission_sets.find(identifier);
  return found == manifest.permission_sets.end() ? nullptr : &found->second;
}

std::string permission_identifier(std::string_view allow_or_deny, std::string_view command) {
  std::string identifier(allow_or_deny);
  identifier += '-';
  for (char c : command) identifier += c == '_' ? '-' : c;
  return identifier;
}

std::string_view plugin_name(std::string_view manifest_key) {
  // The result views the caller's text: "core:window" gives "window", and a key without the prefix
  // comes back whole.
  if (manifest_key.starts_with(kBuiltinManifestPrefix)) manifest_key.remove_prefix(kBuiltinManifestPrefix.size());
  return manifest_key;
}

std::string command_key(std::string_view plugin, std::string_view command) {
  std::string key(kCommandKeyPrefix);
  key += plugin;
  key += '|';
  key += command;
  return key;
}

}  // namespace access_control
