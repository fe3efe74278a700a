/*
 * Drives the gate that make_invoke_gate builds from an access authority, as the framework would
 * call it: a command key, two labels and a page URL go in, and a verdict comes out. The verdict's
 * access value is then handed on in a framework::Invoke, from which open_url_check reads the scope
 * to apply. The checks run for both local origin styles where the style matters.
 */
#include "access/invoke_gate.h"

#include <gtest/gtest.h>

#include <memory>

#include "authority_fixture.h"

namespace access_control {
namespace {

LocalOriginForm form_of(port::LocalOriginStyle style) {
  return style == port::LocalOriginStyle::scheme_localhost ? LocalOriginForm::scheme_localhost
                                                           : LocalOriginForm::localhost_subdomain;
}

std::shared_ptr<const AccessAuthority> authority_for(port::LocalOriginStyle style) {
  return build_access_authority(style).value();
}

const std::string kWeb = "https://" + std::string(kDefaultWebHost) + "/";

TEST(InvokeGate, AnswersTheFrameworksQuestionInBothOriginStyles) {
  for (auto style : {port::LocalOriginStyle::scheme_localhost, port::LocalOriginStyle::http_subdomain}) {
    const framework::InvokeGate gate = make_invoke_gate(authority_for(style));
    const std::string local = testing::local_page(form_of(style));
    SCOPED_TRACE(local);

    auto plugin = gate({"plugin:window|inner_size", "main", "main", local});
    EXPECT_TRUE(plugin.admitted);
    // The pointer form of any_cast gives null on a wrong type instead of throwing, so the test
    // stops here before the value casts below.
    ASSERT_NE(std::any_cast<AdmittedCall>(&plugin.access), nullptr);
    EXPECT_EQ(std::any_cast<AdmittedCall>(plugin.access).plugin, "window");
    EXPECT_EQ(std::any_cast<AdmittedCall>(plugin.access).grants.size(), 1u);

    // An application command from a local page is admitted without a plugin grant, so it carries
    // neither an access value nor a scope function.
    auto dispatcher = gate({"zyt_status", "main", "main", local});
    EXPECT_TRUE(dispatcher.admitted);
    EXPECT_FALSE(dispatcher.access.has_value());
    EXPECT_FALSE(dispatcher.scope);

    auto refused = gate({"zyt_status", "quorlets-engine", "quorlets-engine", kWeb});
    EXPECT_FALSE(refused.admitted);
    EXPECT_EQ(refused.refusal, "Command zyt_status not allowed by ACL");

    auto remote = gate({"plugin:quorlets-engine|post", "quorlets-engine", "quorlets-engine", kWeb});
    EXPECT_TRUE(remote.admitted);
  }
}

TEST(InvokeGate, TheOpenUrlCallCarriesItsScopeAndTheOpenerCheckAppliesIt) {
  const auto style = port::LocalOriginStyle::http_subdomain;
  const framework::InvokeGate gate = make_invoke_gate(authority_for(style));
  const std::string local = testing::local_page(form_of(style));
  auto verdict = gate({"plugin:opener|open_url", "main", "main", local});
  ASSERT_TRUE(verdict.admitted);
  ASSERT_TRUE(verdict.scope);
  const framework::ScopeValues values = verdict.scope();
  EXPECT_EQ(values.allow, (std::vector<base::Json>{base::Json{{"url", "*"}}}));
  EXPECT_TRUE(values.deny.empty());
  // An admitted plugin call whose grant has no scope still gets a callable scope function; it
  // returns empty lists.
  EXPECT_TRUE(gate({"plugin:window|title", "main", "main", local}).scope().allow.empty());

  framework::Invoke call;
  call.access = verdict.access;
  EXPECT_TRUE(open_url_check(call, "https://example.com/", std::nullopt));
  EXPECT_TRUE(open_url_check(call, "mailto:a@example.com", std::nullopt));
  // The scope's "*" matches this text too, so the refusal comes from the further limit on URL
  // schemes.
  EXPECT_FALSE(open_url_check(call, "file:///etc/passwd", std::nullopt));
  EXPECT_FALSE(open_url_check(call, "https://example.com/", std::string("firefox")));

  // With no access value there is no scope to apply, and the check refuses even a URL that passed
  // above.
  framework::Invoke ungated;
  EXPECT_FALSE(open_url_check(ungated, "https://example.com/", std::nullopt));
}

}  // namespace
}  // namespace access_control
