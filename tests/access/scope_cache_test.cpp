/*
 * Tests how call_scope converts a policy's JSON scope values into URL entries and caches the
 * outcome. Each thread asks for the same grants at the same moment, and the results are compared
 * by entry address, which shows whether one conversion was shared. Failures must be shared just
 * like successes. A last test fixes the order in which scopes of several grants and the plugin's
 * global scope are joined.
 */
#include <gtest/gtest.h>

#include <latch>
#include <thread>
#include <vector>

#include "access/scope.h"
#include "authority_fixture.h"

namespace access_control {
namespace {

// The pointers lead into the policy's cached entries, so a Seen must not be read after its policy
// is gone.
struct Seen {
  bool ok = false;
  std::vector<const UrlScopeEntry*> allow;
  std::string error;
};

// Starts every thread at once on a policy whose caches are still empty.
std::vector<Seen> first_use_from(size_t threads, const AccessPolicy& policy,
                                 const std::vector<const CommandGrant*>& grants) {
  // Sized before any thread starts: each worker writes only its own element, and no growth can
  // move the elements meanwhile.
  std::vector<Seen> seen(threads);
  std::latch start(static_cast<std::ptrdiff_t>(threads));
  std::vector<std::thread> workers;
  for (size_t i = 0; i < threads; ++i) {
    // The index is captured by value because the loop goes on changing it; the rest is captured by
    // reference, which holds because the threads are joined before this function returns.
    workers.emplace_back([&, i] {
      // Blocks until the last thread arrives, so that the first uses of the cache overlap.
      start.arrive_and_wait();
      auto scope = call_scope(policy, grants, "opener");
      seen[i].ok = scope.ok();
      if (scope.ok()) seen[i].allow = scope->allow;
      else seen[i].error = scope.error();
    });
  }
  for (std::thread& worker : workers) worker.join();
  return seen;
}

TEST(ScopeCache, ConcurrentFirstCallsShareOneConversion) {
  const AccessAuthority authority = testing::program_authority(LocalOriginForm::scheme_localhost);
  // Must be a reference into the policy, as its address is passed on as the grant.
  const CommandGrant& grant = authority.policy.allowed_commands.at("plugin:opener|open_url")[0];
  const auto seen = first_use_from(16, authority.policy, {&grant});
  ASSERT_TRUE(seen[0].ok) << seen[0].error;
  ASSERT_EQ(seen[0].allow.size(), 1u);
  EXPECT_EQ(seen[0].allow[0]->url.source, "*");
  EXPECT_FALSE(seen[0].allow[0]->app.has_value());
  for (const Seen& one : seen) {
    ASSERT_TRUE(one.ok);
    EXPECT_EQ(one.allow, seen[0].allow);  // the same cached entries, not copies
  }
  // A later call reads the same slot.
  auto later = call_scope(authority.policy, {&grant}, "opener");
  ASSERT_TRUE(later.ok());
  EXPECT_EQ(later->allow, seen[0].allow);
}

TEST(ScopeCache, AFailedConversionIsKeptAndReportedToEveryCaller) {
  AccessPolicy policy;
  policy.command_scopes.emplace(1, CommandScope{{base::Json{{"url", "[unclosed"}}}, {}});
  CommandGrant grant;
  grant.scope_id = 1;
  const auto seen = first_use_from(8, policy, {&grant});
  for (const Seen& one : seen) {
    EXPECT_FALSE(one.ok);
    EXPECT_EQ(one.error, seen[0].error);
  }
}

TEST(ScopeCache, GrantsAndTheGlobalScopeAddUpInOrder) {
  AccessPolicy policy;
  policy.command_scopes.emplace(1, CommandScope{{base::Json{{"url", "https://one.example/*"}}}, {}});
  policy.command_scopes.emplace(2, CommandScope{{base::Json{{"url", "https://two.example/*"}}},
                                                {base::Json{{"url", "https://two.example/private/*"}}}});
  policy.global_scopes.emplace("opener", CommandScope{{base::Json{{"url", "mailto:*"}}}, {}});
  CommandGrant second, first, none;
  second.scope_id = 2;
  first.scope_id = 1;
  // Entries follow the order of this list, not the scope numbers: scope 2 comes before scope 1,
  // the grant without a scope adds nothing, and the global scope comes last.
  auto scope = call_scope(policy, {&second, &none, &first}, "opener");
  ASSERT_TRUE(scope.ok()) << scope.error();
  std::vector<std::string> allow;
  for (const UrlScopeEntry* entry : scope->allow) allow.push_back(entry->url.source);
  EXPECT_EQ(allow, (std::vector<std::string>{"https://two.example/*", "https://one.example/*", "mailto:*"}));
  ASSERT_EQ(scope->deny.size(), 1u);
  EXPECT_EQ(scope->deny[0]->url.source, "https://two.example/private/*");
  // Another plugin receives no global scope of the opener.
  auto other = call_scope(policy, {&first}, "shell");
  ASSERT_TRUE(other.ok());
  // The one entry is that of the grant itself.
  EXPECT_EQ(other->allow.size(), 1u);
}

}  // namespace
}  // namespace access_control
