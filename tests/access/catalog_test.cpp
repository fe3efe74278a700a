/*
 * Checks the built permission catalog against sizes, names and orders written out by hand. One
 * catalog is built on first use and shared by the tests, which reach into it by manifest key and
 * then by permission or set identifier. Some tests walk whole manifests for rules such as paired
 * allow and deny permissions; others pin single rows, sort positions and lookups that must come
 * back null. The last test needs no catalog and checks how identifiers, plugin names and command
 * keys are spelled.
 */
#include "access/catalog.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace access_control {
namespace {

// Built once, on the first call, and handed out by reference, so pointers into it stay valid from
// test to test and can be compared by address.
const PermissionCatalog& catalog() {
  static const PermissionCatalog built = build_permission_catalog();
  return built;
}

std::vector<std::string> identifiers(const PluginManifest& manifest) {
  std::vector<std::string> out;
  for (const auto& [identifier, permission] : manifest.permissions) out.push_back(identifier);
  return out;
}

// Every command the manifest names in any permission's command lists.
std::set<std::string> named_commands(const PluginManifest& manifest) {
  // A set, because a command stands in both its allow and its deny permission and must count once:
  // core:app has 30 permissions but 15 commands.
  std::set<std::string> commands;
  for (const auto& [identifier, permission] : manifest.permissions) {
    commands.insert(permission.commands.allow.begin(), permission.commands.allow.end());
    commands.insert(permission.commands.deny.begin(), permission.commands.deny.end());
  }
  return commands;
}

// Expected sizes of one manifest. commands counts distinct names over the allow and deny lists;
// default_set_size tells an empty default set (0, as for clipboard-manager) from an absent one (as
// for ovpage).
struct ManifestCase {
  const char* key;
  size_t permissions;
  size_t commands;
  std::optional<size_t> default_set_size;  // nullopt: no default set at all
};

// Rows stand in byte order of their keys, because the first test compares this order with the
// catalog's walk. A new manifest goes in at its sorted place, and the totals in that test change
// with it.
const ManifestCase kManifests[] = {
    {"clipboard-manager", 12, 6, 0}, {"core", 0, 0, 9},
    {"core:app", 30, 15, 8},         {"core:event", 8, 4, 4},
    {"core:image", 10, 5, 5},        {"core:menu", 44, 22, 22},
    {"core:path", 16, 8, 8},         {"core:resources", 2, 1, 1},
    {"core:tray", 24, 12, 12},       {"core:webview", 36, 18, 4},
    {"core:window", 156, 78, 28},    {"deep-link", 8, 4, 1},
    {"opener", 7, 3, 3},             {"ovpage", 4, 2, std::nullopt},
    {"process", 4, 2, 2},            {"quorlets-engine", 2, 1, std::nullopt},
    {"secure", 8, 4, std::nullopt},  {"shell", 10, 5, 1},
    {"updater", 8, 4, 4},
};

TEST(PermissionCatalog, HoldsTheNineteenManifestsInKeyOrderWithTheirCounts) {
  std::vector<std::string> keys;
  for (const auto& [key, manifest] : catalog()) keys.push_back(key);
  std::vector<std::string> expected;
  for (const ManifestCase& row : kManifests) expected.push_back(row.key);
  EXPECT_EQ(keys, expected);

  size_t all_permissions = 0;
  size_t all_commands = 0;
  for (const ManifestCase& row : kManifests) {
    SCOPED_TRACE(row.key);
    const PluginManifest* manifest = find_manifest(catalog(), row.key);
    ASSERT_NE(manifest, nullptr);
    EXPECT_EQ(manifest->permissions.size(), row.permissions);
    EXPECT_EQ(named_commands(*manifest).size(), row.commands);
    // Both sides must agree on having a default set before its size is read; for secure, which has
    // none, the size check is skipped.
    ASSERT_EQ(manifest->default_set.has_value(), row.default_set_size.has_value());
    if (row.default_set_size) {
      EXPECT_EQ(manifest->default_set->permissions.size(), *row.default_set_size);
    }
    all_permissions += manifest->permissions.size();
    all_commands += named_commands(*manifest).size();
  }
  // Two permissions for each of the 194 commands make 388; opener's allow-default-urls, which
  // names no command, is the one more.
  EXPECT_EQ(all_permissions, 389u);
  EXPECT_EQ(all_commands, 194u);
}

// Works in both directions: from each command to its two permissions, then from each permission
// back to the number of commands it names, so neither a lone half nor a stray permission passes.
TEST(PermissionCatalog, EveryManifestHoldsOneAllowAndOneDenyPermissionPerCommand) {
  for (const auto& [key, manifest] : catalog()) {
    SCOPED_TRACE(key);
    for (const std::string& command : named_commands(manifest)) {
      SCOPED_TRACE(command);
      // The command emit_to is looked up as allow-emit-to and deny-emit-to, since
      // permission_identifier turns underscores into hyphens.
      const Permission* allow = find_permission(manifest, permission_identifier("allow", command));
      const Permission* deny = find_permission(manifest, permission_identifier("deny", command));
      ASSERT_NE(allow, nullptr);
      ASSERT_NE(deny, nullptr);
      EXPECT_EQ(allow->commands.allow, std::vector<std::string>{command});
      EXPECT_TRUE(allow->commands.deny.empty());
      EXPECT_TRUE(deny->commands.allow.empty());
      EXPECT_EQ(deny->commands.deny, std::vector<std::string>{command});
    }
    for (const auto& [identifier, permission] : manifest.permissions) {
      SCOPED_TRACE(identifier);
      EXPECT_EQ(identifier, permission.identifier);
      EXPECT_FALSE(permission.description.has_value());
      EXPECT_FALSE(permission.version.has_value());
      EXPECT_FALSE(permission.platforms.has_value());
      // The sum over both lists must be 1, so a permission cannot both allow and deny.
      // allow-default-urls is exempt, as it carries scope values and no command.
      const size_t named = permission.commands.allow.size() + permission.commands.deny.size();
      if (identifier == "allow-default-urls") {
        EXPECT_EQ(named, 0u);
      } else {
        EXPECT_EQ(named, 1u);
        EXPECT_FALSE(permission.scope.allow.has_value());
        EXPECT_FALSE(permission.scope.deny.has_value());
      }
    }
    EXPECT_TRUE(manifest.permission_sets.empty());
    EXPECT_FALSE(manifest.global_scope_schema.has_value());
  }
}

TEST(PermissionCatalog, EveryDefaultSetMemberExistsAndNoneIsADenyPermission) {
  for (const auto& [key, manifest] : catalog()) {
    // ovpage, quorlets-engine and secure have no default set and are passed over here; kManifests
    // pins that they lack one.
    if (!manifest.default_set) continue;
    SCOPED_TRACE(key);
    EXPECT_EQ(manifest.default_set->identifier, "default");
    EXPECT_EQ(manifest.default_set->description, "");
    // Compares addresses: the lookup by name must return the manifest's own set, not an equal
    // copy.
    EXPECT_EQ(find_permission_set(manifest, "default"), &*manifest.default_set);
    for (const std::string& member : manifest.default_set->permissions) {
      SCOPED_TRACE(member);
      EXPECT_FALSE(member.starts_with("deny-"));
      // Splits at the last colon, because a manifest key may hold one itself: core:path:default
      // gives core:path and default. Splitting at the first would look for a set named
      // path:default in core.
      const size_t colon = member.rfind(':');
      if (colon == std::string::npos) {
        EXPECT_TRUE(member.starts_with("allow-"));
        EXPECT_NE(find_permission(manifest, member), nullptr);
      } else {
        // "<manifest key>:<set>" names a set of another manifest.
        const PluginManifest* other = find_manifest(catalog(), member.substr(0, colon));
        ASSERT_NE(other, nullptr);
        EXPECT_NE(find_permission_set(*other, member.substr(colon + 1)), nullptr);
      }
    }
  }
}

// Pins the sort where one identifier is a prefix of another or differs at a hyphen. A prefix comes
// first, so allow-emit precedes allow-emit-to; a hyphen is a lower byte than a letter, so
// allow-set-as-window-menu precedes allow-set-as-windows-menu-for-nsapp.
TEST(PermissionCatalog, PermissionsAreWalkedInByteOrderOfTheirIdentifiers) {
  struct Case {
    const char* manifest;
    const char* first;
    const char* last;
    std::vector<std::pair<const char*, const char*>> adjacent;  // (earlier, right after it)
  };
  const Case cases[] = {
      {"core:app", "allow-app-hide", "deny-version",
       {{"allow-remove-data-store", "allow-remove-listener"}}},
      {"core:event", "allow-emit", "deny-unlisten", {{"allow-emit", "allow-emit-to"}}},
      {"core:menu", "allow-append", "deny-text",
       {{"allow-remove", "allow-remove-at"},
        {"allow-set-as-app-menu", "allow-set-as-help-menu-for-nsapp"},
        {"allow-set-as-window-menu", "allow-set-as-windows-menu-for-nsapp"}}},
      {"core:path", "allow-basename", "deny-resolve-directory",
       {{"allow-resolve", "allow-resolve-directory"}, {"allow-resolve-directory", "deny-basename"}}},
      {"core:window", "allow-activity-name", "deny-unminimize",
       {{"allow-unminimize", "deny-activity-name"},
        {"allow-set-focus", "allow-set-focusable"},
        {"allow-set-size", "allow-set-size-constraints"},
        {"allow-set-size-constraints", "allow-set-skip-taskbar"}}},
      {"opener", "allow-default-urls", "deny-reveal-item-in-dir",
       {{"allow-default-urls", "allow-open-path"}, {"allow-reveal-item-in-dir", "deny-open-path"}}},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.manifest);
    const auto walked = identifiers(*find_manifest(catalog(), row.manifest));
    EXPECT_EQ(walked.front(), row.first);
    EXPECT_EQ(walked.back(), row.last);
    for (const auto& [earlier, later] : row.adjacent) {
      auto at = std::find(walked.begin(), walked.end(), earlier);
      ASSERT_NE(at, walked.end()) << earlier;
      // The neighbour is read next, so the match must not be the last identifier.
      ASSERT_NE(at + 1, walked.end()) << earlier;
      EXPECT_EQ(*(at + 1), later);
    }
  }
  // The 78th window permission is the last allow-, the 79th the first deny-.
  const auto window = identifiers(*find_manifest(catalog(), "core:window"));
  // Indexes count from 0: the 78 commands fill 0 to 77 with allow- names and 78 to 155 with deny-
  // names.
  EXPECT_EQ(window[77], "allow-unminimize");
  EXPECT_EQ(window[78], "deny-activity-name");
}

// Unlike the permissions, default sets are not sorted: core:app begins with allow-version and ends
// with allow-supports-multiple-windows, the reverse of byte order.
TEST(PermissionCatalog, DefaultSetsKeepTheirDeclaredOrder) {
  struct Case {
    const char* manifest;
    const char* first;
    const char* last;
  };
  const Case cases[] = {
      {"core", "core:path:default", "core:tray:default"},
      {"core:app", "allow-version", "allow-supports-multiple-windows"},
      {"core:path", "allow-resolve-directory", "allow-is-absolute"},
      {"core:tray", "allow-new", "allow-set-show-menu-on-left-click"},
      {"core:window", "allow-get-all-windows", "allow-internal-toggle-maximize"},
      {"opener", "allow-open-url", "allow-default-urls"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.manifest);
    const auto& members = find_manifest(catalog(), row.manifest)->default_set->permissions;
    EXPECT_EQ(members.front(), row.first);
    EXPECT_EQ(members.back(), row.last);
  }
  const auto& updater = find_manifest(catalog(), "updater")->default_set->permissions;
  // The full list, in order; sorted by bytes, allow-download-and-install would come before
  // allow-install.
  EXPECT_EQ(updater, (std::vector<std::string>{"allow-check", "allow-download", "allow-install",
                                               "allow-download-and-install"}));
}

TEST(PermissionCatalog, DefaultSetMembershipOfSingleCommands) {
  struct Case {
    const char* manifest;
    const char* identifier;
    bool member;
  };
  const Case cases[] = {
      {"core:app", "allow-framework-version", true},  {"core:app", "allow-app-hide", false},
      {"core:app", "allow-app-show", false},          {"core:app", "allow-set-app-theme", false},
      {"core:window", "allow-internal-toggle-maximize", true},
      {"core:window", "allow-toggle-maximize", false}, {"core:window", "allow-maximize", false},
      {"core:window", "allow-unminimize", false},     {"core:webview", "allow-webview-show", false},
      {"core:webview", "allow-create-webview-window", false},
      {"shell", "allow-open", true},                  {"shell", "allow-execute", false},
      {"shell", "allow-spawn", false},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(std::string(row.manifest) + " " + row.identifier);
    const PluginManifest& manifest = *find_manifest(catalog(), row.manifest);
    // The permission must exist even where it is expected outside the default set; otherwise a
    // misspelt identifier would pass as not a member.
    ASSERT_NE(find_permission(manifest, row.identifier), nullptr);
    const auto& members = manifest.default_set->permissions;
    // A member must be listed exactly once: a doubled entry gives a count of 2 and fails a row
    // marked true.
    EXPECT_EQ(std::count(members.begin(), members.end(), row.identifier) == 1, row.member);
  }
}

TEST(PermissionCatalog, TheDefaultUrlsPermissionCarriesOnlyUrlScopeValues) {
  const PluginManifest& opener = *find_manifest(catalog(), "opener");
  const Permission* urls = find_permission(opener, "allow-default-urls");
  ASSERT_NE(urls, nullptr);
  EXPECT_TRUE(urls->commands.allow.empty());
  EXPECT_TRUE(urls->commands.deny.empty());
  ASSERT_TRUE(urls->scope.allow.has_value());
  EXPECT_FALSE(urls->scope.deny.has_value());
  const std::vector<base::Json> expected = {
      {{"url", "mailto:*"}}, {{"url", "tel:*"}}, {{"url", "http://*"}}, {{"url", "https://*"}}};
  EXPECT_EQ(*urls->scope.allow, expected);
  // allow-default-urls has no deny twin, which is why opener holds 7 permissions for 3 commands.
  EXPECT_EQ(find_permission(opener, "deny-default-urls"), nullptr);
}

TEST(PermissionCatalog, LookupsThatFindNothing) {
  const PluginManifest& core = *find_manifest(catalog(), "core");
  EXPECT_TRUE(core.permissions.empty());
  // allow-version belongs to core:app. core's default set refers to sets of other manifests, but a
  // permission lookup does not follow those references.
  EXPECT_EQ(find_permission(core, "allow-version"), nullptr);
  // Manifests are found by full key and exact case, so the plugin name window does not find
  // core:window.
  EXPECT_EQ(find_manifest(catalog(), "window"), nullptr);
  EXPECT_EQ(find_manifest(catalog(), "Core:app"), nullptr);
  EXPECT_EQ(find_permission_set(*find_manifest(catalog(), "core:window"), "allow-title"), nullptr);
  // An empty default set and an absent one are different things.
  EXPECT_NE(find_permission_set(*find_manifest(catalog(), "clipboard-manager"), "default"), nullptr);
  EXPECT_EQ(find_permission_set(*find_manifest(catalog(), "ovpage"), "default"), nullptr);
  EXPECT_EQ(find_permission(*find_manifest(catalog(), "core:resources"), "allow-close")->commands.allow,
            std::vector<std::string>{"close"});
}

TEST(CommandNames, IdentifiersPluginNamesAndKeys) {
  EXPECT_EQ(permission_identifier("allow", "set_show_menu_on_left_click"), "allow-set-show-menu-on-left-click");
  EXPECT_EQ(permission_identifier("deny", "emit_to"), "deny-emit-to");
  // The part up to the colon is dropped. A key without a colon, whether quorlets-engine or core
  // itself, is its own plugin name.
  EXPECT_EQ(plugin_name("core:window"), "window");
  EXPECT_EQ(plugin_name("quorlets-engine"), "quorlets-engine");
  EXPECT_EQ(plugin_name("core"), "core");
  // Built from the plugin name, not the manifest key, so core:window's commands are called under
  // plugin:window.
  EXPECT_EQ(command_key("window", "inner_size"), "plugin:window|inner_size");
}

}  // namespace
}  // namespace access_control
