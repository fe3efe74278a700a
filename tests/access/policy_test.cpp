/*
 * Checks the access policy that build_access_policy produces, mostly by comparing it with the
 * permission catalog it draws on. Keys of the form plugin:name|command are split back into their
 * halves and looked up in the catalog, and the catalog's default sets are expanded forward into
 * keys, so the comparison runs in both directions. The remaining tests fix the window and origin
 * of the grants, the one command scope, and how the web host setting enters the remote URL
 * pattern.
 */
#include "access/policy.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "access/catalog.h"

namespace access_control {
namespace {

const AccessPolicy& policy() {
  // Built once and shared by the tests as a constant, so no test may rely on changing it.
  static const AccessPolicy built = build_access_policy().value();
  return built;
}

const PermissionCatalog& catalog() {
  static const PermissionCatalog built = build_permission_catalog();
  return built;
}

// The manifest that declares a plugin's commands: "core:<plugin>" for a built-in plugin.
const PluginManifest* manifest_of(std::string_view plugin) {
  // The "core:" name is tried first, so a built-in plugin wins over another manifest with the same
  // bare name. The result is null when neither exists.
  if (const PluginManifest* builtin = find_manifest(catalog(), "core:" + std::string(plugin))) return builtin;
  return find_manifest(catalog(), plugin);
}

struct SplitKey {
  std::string plugin;
  std::string command;
};

// Needs a key that starts with "plugin:" (7 characters) and contains a bar. In
// "plugin:opener|open_url" the bar is at 13, so the plugin is the 6 characters from 7, "opener",
// and the command is the rest from 14, "open_url".
SplitKey split_key(const std::string& key) {
  const size_t bar = key.find('|');
  return {key.substr(7, bar - 7), key.substr(bar + 1)};
}

TEST(AccessPolicy, GrantsOneHundredAndTwoKeysEachWithOneGrant) {
  // The total is the 101 local keys of the main window plus the single remote key, as counted
  // further down. Adding or dropping a permission changes this number and the ones below together.
  EXPECT_EQ(policy().allowed_commands.size(), 102u);
  for (const auto& [key, grants] : policy().allowed_commands) {
    SCOPED_TRACE(key);
    EXPECT_TRUE(key.starts_with("plugin:"));
    ASSERT_EQ(grants.size(), 1u);
    // No grant names a webview; they are all given by window label.
    EXPECT_TRUE(grants[0].webviews.empty());
  }
  EXPECT_TRUE(policy().denied_commands.empty());
  EXPECT_TRUE(policy().global_scopes.empty());
  EXPECT_FALSE(policy().guards_app_commands);
}

TEST(AccessPolicy, EveryGrantedKeyIsAnAllowPermissionOfTheCatalog) {
  for (const auto& [key, grants] : policy().allowed_commands) {
    SCOPED_TRACE(key);
    const SplitKey split = split_key(key);
    const PluginManifest* manifest = manifest_of(split.plugin);
    ASSERT_NE(manifest, nullptr);
    const Permission* allow = find_permission(*manifest, permission_identifier("allow", split.command));
    ASSERT_NE(allow, nullptr);
    // The permission must allow this one command and nothing else, so a grant cannot bring a
    // second command with it.
    EXPECT_EQ(allow->commands.allow, std::vector<std::string>{split.command});
  }
}

TEST(AccessPolicy, BuiltinGrantsAreExactlyTheDefaultSetsThatCoreGathers) {
  std::set<std::string> from_catalog;
  for (const std::string& member : find_manifest(catalog(), "core")->default_set->permissions) {
    // Cuts the member at its last colon, leaving the manifest key, which may itself contain a
    // colon as "core:window" does.
    const std::string manifest_key = member.substr(0, member.rfind(':'));
    const PluginManifest& manifest = *find_manifest(catalog(), manifest_key);
    for (const std::string& identifier : manifest.default_set->permissions) {
      for (const std::string& command : find_permission(manifest, identifier)->commands.allow) {
        from_catalog.insert(command_key(plugin_name(manifest_key), command));
      }
    }
  }
  // Counts distinct keys, as the set drops repeats. It also keeps the equality below from passing
  // with two empty sets.
  EXPECT_EQ(from_catalog.size(), 92u);
  std::set<std::string> builtin_grants;
  for (const auto& [key, grants] : policy().allowed_commands) {
    const bool builtin = find_manifest(catalog(), "core:" + split_key(key).plugin) != nullptr;
    if (builtin) builtin_grants.insert(key);
  }
  // Equality catches both a default command that was not granted and a built-in command granted
  // beyond the defaults.
  EXPECT_EQ(builtin_grants, from_catalog);
}

TEST(AccessPolicy, GrantsOfTheMainWindowAndTheRemoteGrant) {
  size_t local_main = 0;
  for (const auto& [key, grants] : policy().allowed_commands) {
    SCOPED_TRACE(key);
    const CommandGrant& grant = grants[0];
    std::vector<std::string> windows;
    for (const GlobPattern& pattern : grant.windows) windows.push_back(pattern.source);
    if (key == "plugin:quorlets-engine|post") {
      EXPECT_EQ(grant.origin.kind, GrantOrigin::Kind::remote);
      ASSERT_TRUE(grant.origin.url_pattern.has_value());
      EXPECT_EQ(grant.origin.url_pattern->source, "https://" + std::string(kDefaultWebHost) + "/*");
      EXPECT_EQ(windows, (std::vector<std::string>{"quorlets-connect", "quorlets-engine"}));
      EXPECT_FALSE(grant.scope_id.has_value());
      // The remote grant has its own windows and origin, so it skips the local checks and is left
      // out of the count.
      continue;
    }
    EXPECT_EQ(grant.origin.kind, GrantOrigin::Kind::local);
    EXPECT_EQ(windows, std::vector<std::string>{"main"});
    // Exactly one key has a scope: the equality fails both when open_url lacks one and when
    // another key has one.
    EXPECT_EQ(grant.scope_id.has_value(), key == "plugin:opener|open_url");
    ++local_main;
  }
  EXPECT_EQ(local_main, 101u);
}

TEST(AccessPolicy, TheOpenUrlScopeAdmitsEveryUrl) {
  ASSERT_EQ(policy().command_scopes.size(), 1u);
  const CommandScope& scope = policy().command_scopes.at(1);
  EXPECT_EQ(scope.allow, (std::vector<base::Json>{base::Json{{"url", "*"}}}));
  EXPECT_TRUE(scope.deny.empty());
  // The grant holds only the number; the scope itself is found under that number in
  // command_scopes.
  EXPECT_EQ(policy().allowed_commands.at("plugin:opener|open_url")[0].scope_id, std::optional<uint64_t>(1));
}

TEST(AccessPolicy, CommandsNoWindowMayCall) {
  const char* refused[] = {
      "plugin:deep-link|get_current", "plugin:process|exit",          "plugin:shell|open",
      "plugin:shell|execute",         "plugin:updater|install",       "plugin:opener|open_path",
      "plugin:opener|reveal_item_in_dir", "plugin:clipboard-manager|clear",
      "plugin:clipboard-manager|read_image", "plugin:app|app_hide",    "plugin:app|set_app_theme",
      "plugin:webview|create_webview_window", "plugin:webview|print", "plugin:window|set_title",
      "plugin:window|toggle_maximize", "plugin:window|close",
  };
  // These keys are refused by being absent, not by a deny entry, since denied_commands is empty.
  for (const char* key : refused) EXPECT_EQ(policy().allowed_commands.count(key), 0u) << key;
}

TEST(AccessPolicy, TheRemotePatternTakesTheWebHostSetting) {
  PolicySettings settings;
  settings.web_host = "web.example.test";
  auto built = build_access_policy(settings);
  ASSERT_TRUE(built.ok()) << built.error();
  // Refers into the built policy, as do the components below, so that policy must stay alive
  // through the loop.
  const UrlPattern& pattern = *built->allowed_commands.at("plugin:quorlets-engine|post")[0].origin.url_pattern;
  EXPECT_EQ(pattern.source, "https://web.example.test/*");
  struct Component {
    const UrlPatternComponent& component;
    const char* text;
  };
  // Parts the pattern leaves out become "*", except the port, which stays empty because a host is
  // given without one. A page on another port therefore does not match.
  const Component components[] = {
      {pattern.protocol, "https"}, {pattern.username, "*"},     {pattern.password, "*"},
      {pattern.hostname, "web.example.test"}, {pattern.port, ""}, {pattern.pathname, "/*"},
      {pattern.search, "*"},       {pattern.hash, "*"},
  };
  for (const Component& part : components) EXPECT_EQ(part.component.text, part.text);
}

TEST(AccessPolicy, AWebHostThatIsNoPlainHostNameFailsTheBuild) {
  // Except for the empty one, each holds a character that would change how the pattern is read,
  // such as "/" ending the host or "*" widening it.
  const char* hosts[] = {"", "evil.example/x", "user@web.example", "web.example:8443", "*.example",
                         "web example", "web.example?"};
  for (const char* host : hosts) {
    PolicySettings settings;
    settings.web_host = host;
    EXPECT_FALSE(build_access_policy(settings).ok()) << host;
  }
}

}  // namespace
}  // namespace access_control
