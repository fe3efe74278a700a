/*
 * Turns JSON scope values into compiled URL entries and collects those that apply to a call.
 * call_scope finds a cache slot for each scope id and for the plugin's global scope, has it
 * converted on first use and appends pointers to its entries. The conversion is strict: one
 * malformed value fails the whole scope.
 */
#include "access/scope.h"

namespace access_control {

namespace {

constexpr std::string_view kUrlKey = "url";
constexpr std::string_view kAppKey = "app";

// The lock covers only the lookup and insertion. The slot is shared, so it can be converted after
// the lock is released and a slow conversion does not hold up other scopes.
template <class Map, class Key>
std::shared_ptr<ScopeSlot> slot_for(base::Lockable<Map>& slots, const Key& key) {
  auto guard = slots.lock();
  auto found = guard->find(key);
  if (found != guard->end()) return found->second;
  auto slot = std::make_shared<ScopeSlot>();
  guard->emplace(typename Map::key_type(key), slot);
  return slot;
}

const base::Result<UrlScope>& converted(ScopeSlot& slot, const std::vector<base::Json>& allow,
                                        const std::vector<base::Json>& deny) {
  // Concurrent first calls wait here for one conversion. A failure is stored like a success, so
  // later calls get the same error without trying again.
  std::call_once(slot.converted, [&] { slot.value.emplace(convert_url_scope(allow, deny)); });
  return *slot.value;
}

// Stores pointers to entries inside the cached slot, not copies. The CallScope must therefore not
// outlive the policy's caches, and a converted value must stay unchanged.
base::Result<void> append(CallScope& scope, const base::Result<UrlScope>& source) {
  if (!source) return base::fail(source.error());
  for (const UrlScopeEntry& entry : source->allow) scope.allow.push_back(&entry);
  for (const UrlScopeEntry& entry : source->deny) scope.deny.push_back(&entry);
  return base::ok();
}

}  // namespace

base::Result<UrlScopeEntry> convert_url_scope_entry(const base::Json& value) {
  if (!value.is_object()) return base::fail("a scope entry must be an object");
  // Unknown keys are refused rather than ignored, so a misspelled "app" cannot quietly turn into
  // an entry without an application.
  for (const auto& [key, member] : value.items()) {
    if (key != kUrlKey && key != kAppKey) return base::fail("unknown key in a scope entry: " + key);
  }
  auto url = value.find(kUrlKey);
  if (url == value.end() || !url->is_string()) return base::fail("a scope entry needs a url text");
  auto glob = compile_glob(url->get<std::string>());
  if (!glob) return base::fail(glob.error());
  UrlScopeEntry entry{std::move(*glob), std::nullopt};
  auto app = value.find(kAppKey);
  if (app != value.end()) {
    if (!app->is_string()) return base::fail("the app of a scope entry must be a text");
    entry.app = app->get<std::string>();
  }
  return entry;
}

// Skipping a bad value would be harmful on the deny side, where a lost entry widens the scope;
// hence the whole conversion fails.
base::Result<UrlScope> convert_url_scope(const std::vector<base::Json>& allow,
                                         const std::vector<base::Json>& deny) {
  UrlScope scope;
  for (const base::Json& value : allow) {
    auto entry = convert_url_scope_entry(value);
    if (!entry) return base::fail(entry.error());
    scope.allow.push_back(std::move(*entry));
  }
  for (const base::Json& value : deny) {
    auto entry = convert_url_scope_entry(value);
    if (!entry) return base::fail(entry.error());
    scope.deny.push_back(std::move(*entry));
  }
  return scope;
}

base::Result<CallScope> call_scope(const AccessPolicy& policy,
                                   const std::vector<const CommandGrant*>& grants,
                                   std::string_view plugin) {
  CallScope scope;
  for (const CommandGrant* grant : grants) {
    // A grant without a scope id adds no entries. If nothing else adds any, the allow list stays
    // empty and check_open_url refuses.
    if (!grant->scope_id) continue;
    auto values = policy.command_scopes.find(*grant->scope_id);
    if (values == policy.command_scopes.end()) return base::fail("unknown scope id");
    auto slot = slot_for(policy.caches->by_scope_id, *grant->scope_id);
    if (auto added = append(scope, converted(*slot, values->second.allow, values->second.deny)); !added) {
      return base::fail(added.error());
    }
  }
  // The plugin's global entries join those of the grants in the same lists, so a global deny also
  // overrides an allow from a grant.
  auto global = policy.global_scopes.find(plugin);
  if (global != policy.global_scopes.end()) {
    auto slot = slot_for(policy.caches->global_by_plugin, plugin);
    if (auto added = append(scope, converted(*slot, global->second.allow, global->second.deny)); !added) {
      return base::fail(added.error());
    }
  }
  return scope;
}

}  // namespace access_control
