/*
 * Checks the content security policy in two stages: the fixed policy the program builds, and the
 * header composed from a policy, a list of hashes and a page. Composing may also rewrite the page,
 * since nonce placeholders in it are replaced and the same nonces go into the header. Headers are
 * parsed back into directives and words before comparison, so the order of directives does not
 * matter but the order of sources within one does. A directive listed as verbatim is left exactly
 * as configured throughout.
 */
#include <gtest/gtest.h>

#include <set>

#include "config/content_policy.h"
#include "config/deployment.h"
#include "policy_header.h"

namespace {

using config::ContentPolicy;
using config::HashKind;
using config::ScriptHash;
using config_testing::parse_policy_header;
using config_testing::words;

// The composer is handed finished source texts, so these need only be different from each other
// for the expected lists to show which hash went where.
const ScriptHash kHashA{HashKind::script, "'sha256-AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA='"};
const ScriptHash kHashB{HashKind::script, "'sha256-BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB='"};
const ScriptHash kStyleHash{HashKind::style, "'sha256-SSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSSS='"};

TEST(ContentPolicy, ProgramPolicyHasNineDirectivesAndOnlyStyleSrcVerbatim) {
  const ContentPolicy security = config::build_content_policy();
  // The policy is optional and is dereferenced on the next line, so its absence has to end the
  // test here.
  ASSERT_TRUE(security.policy);
  const auto& p = *security.policy;
  // Collecting the names into a set compares them as a whole: a directive that is added or dropped
  // fails, whatever order the policy keeps them in.
  const std::set<std::string> names = [&] {
    std::set<std::string> n;
    for (const auto& [name, _] : p) n.insert(name);
    return n;
  }();
  EXPECT_EQ(names, (std::set<std::string>{"connect-src", "default-src", "font-src", "frame-src", "img-src", "media-src",
                                          "script-src", "style-src", "worker-src"}));
  EXPECT_EQ(p.at("default-src"), "'self'");
  EXPECT_EQ(p.at("script-src"), "'self' 'wasm-unsafe-eval'");
  EXPECT_EQ(p.at("style-src"), "'self' 'unsafe-inline'");
  EXPECT_EQ(p.at("img-src"), "'self' data: blob: https:");
  EXPECT_EQ(p.at("media-src"), "'self' blob: data: https:");
  // Keeping style-src verbatim matters because browsers ignore 'unsafe-inline' once the same
  // directive holds a hash or a nonce. Adding either would block the inline styles this policy
  // allows.
  EXPECT_EQ(security.verbatim_directives, std::vector<std::string>{"style-src"});
  EXPECT_FALSE(security.development_policy);
  EXPECT_FALSE(security.freeze_prototypes);
  EXPECT_FALSE(security.asset_access_enabled);
  EXPECT_TRUE(security.asset_access_scope.empty());
  EXPECT_EQ(security.page_pattern, config::PagePattern::brownfield);
  EXPECT_FALSE(security.extra_headers);
}

TEST(ContentPolicy, HostSourcesHaveTheirSchemesAndOnlyTheRuntimeCarriesAPort) {
  const config::ContentPolicy security = config::build_content_policy();
  const auto& p = *security.policy;
  const auto connect = words(p.at("connect-src"));
  const auto frame = words(p.at("frame-src"));
  const std::string api(config::kServiceApiHost);
  // The service's hosts by role, in the policy's order; outside hosts sit between them.
  EXPECT_EQ(connect.front(), "'self'");
  EXPECT_EQ(connect[1], "https://" + api);
  EXPECT_EQ(connect[2], "wss://" + api);
  EXPECT_EQ(connect[3], "http://127.0.0.1:8765");
  EXPECT_EQ(connect[4], "ws://127.0.0.1:8765");
  EXPECT_EQ(connect[5], "https://" + std::string(config::kServiceWebHost));
  EXPECT_EQ(connect.size(), 15u);
  // Together with the size check this fixes both ends of the list, so a new outside host in the
  // middle changes only the count.
  EXPECT_EQ(std::vector<std::string>(connect.end() - 2, connect.end()), (std::vector<std::string>{"blob:", "data:"}));
  EXPECT_EQ(frame.size(), 9u);
  EXPECT_EQ(frame[1], "http://127.0.0.1:8765");
  EXPECT_EQ(frame[2], "https://" + api);
  EXPECT_EQ(std::vector<std::string>(frame.end() - 2, frame.end()),
            (std::vector<std::string>{"ovpage:", "http://ovpage.localhost"}));
  for (const auto& list : {connect, frame}) {
    for (const std::string& source : list) {
      const auto scheme_end = source.find("://");
      // Keywords such as 'self' and bare schemes such as blob: or ovpage: have no host part to
      // examine.
      if (scheme_end == std::string::npos) continue;
      const std::string host = source.substr(scheme_end + 3);
      EXPECT_EQ(host.find('/'), std::string::npos) << source;
      if (host.rfind("127.0.0.1", 0) != 0) {
        EXPECT_EQ(host.find(':'), std::string::npos) << source;
      }
    }
  }
}

// One row of the table: the policy, its verbatim directives and the hashes go in, and the parsed
// header is expected out. The name is printed on failure to tell the rows apart.
struct ComposeCase {
  const char* name;
  config::PolicyDirectives policy;
  std::vector<std::string> verbatim;
  std::vector<ScriptHash> hashes;
  config_testing::ParsedPolicy expected;
};

TEST(ContentPolicy, ComposedHeaderAddsSelfAndHashesOnlyWhereAllowed) {
  const std::string a(kHashA.text), b(kHashB.text), s(kStyleHash.text);
  // The rows pin down when 'self' is added: only to a directive that receives a hash, only if
  // 'self' is not already there as a whole word, and placed before the hashes. So 'self'x with one
  // hash becomes 'self'x 'self' hash. With nothing to add, even 'none' stays alone, since 'self'
  // beside it would change its meaning.
  const ComposeCase cases[] = {
      {"hashes follow the configured sources in order; style-src verbatim",
       {{"script-src", "'self' 'wasm-unsafe-eval'"}, {"style-src", "'self' 'unsafe-inline'"}, {"default-src", "'self'"}},
       {"style-src"},
       {kHashA, kHashB, kStyleHash},
       {{"script-src", {"'self'", "'wasm-unsafe-eval'", a, b}},
        {"style-src", {"'self'", "'unsafe-inline'"}},
        {"default-src", {"'self'"}}}},
      {"a source list that is exactly 'self' keeps one 'self'",
       {{"script-src", "'self'"}},
       {},
       {kHashA},
       {{"script-src", {"'self'", a}}}},
      {"'self' found between other sources",
       {{"script-src", "https://x.example 'self' 'unsafe-eval'"}},
       {},
       {kHashA},
       {{"script-src", {"https://x.example", "'self'", "'unsafe-eval'", a}}}},
      {"a source that merely contains 'self' does not count",
       {{"script-src", "'self'x"}},
       {},
       {kHashA},
       {{"script-src", {"'self'x", "'self'", a}}}},
      {"a policy without script-src gains 'self' and the hashes",
       {{"default-src", "'self'"}},
       {"style-src"},
       {kHashA},
       {{"default-src", {"'self'"}}, {"script-src", {"'self'", a}}}},
      {"style hashes go to a style-src that is not verbatim",
       {{"style-src", "'unsafe-inline'"}},
       {},
       {kHashA, kStyleHash},
       {{"style-src", {"'unsafe-inline'", "'self'", s}}, {"script-src", {"'self'", a}}}},
      {"no hashes and no nonces leave every directive alone",
       {{"script-src", "'none'"}},
       {},
       {},
       {{"script-src", {"'none'"}}}},
  };
  for (const auto& c : cases) {
    ContentPolicy security;
    security.policy = c.policy;
    security.verbatim_directives = c.verbatim;
    // Without placeholders no nonce is created, so anything added to the header comes from the
    // hashes alone, and the page must come back untouched.
    std::string page = "<!doctype html><p>no placeholders</p>";
    const std::string header = config::compose_policy_header(security, c.hashes, page);
    EXPECT_EQ(parse_policy_header(header), c.expected) << c.name << "\n" << header;
    EXPECT_EQ(page, "<!doctype html><p>no placeholders</p>") << c.name;
    // The parsed form could hide stray separators, so the raw header is checked for an empty
    // directive and for a trailing semicolon.
    EXPECT_EQ(header.find(";;"), std::string::npos);
    EXPECT_NE(header.substr(header.size() - 1), ";");
  }
}

TEST(ContentPolicy, EachNoncePlaceholderGetsItsOwnFreshNonce) {
  ContentPolicy security = config::build_content_policy();
  // Two script placeholders show that each occurrence gets its own nonce; the style one shows what
  // verbatim protects.
  const std::string original = std::string("<script nonce=\"") + std::string(config::kScriptNoncePlaceholder) +
                               "\"></script><script nonce=\"" + std::string(config::kScriptNoncePlaceholder) +
                               "\"></script><style nonce=\"" + std::string(config::kStyleNoncePlaceholder) + "\"></style>";
  // Composing edits the page in place, so each call needs its own copy of the original. A second
  // call on the first page would find no script placeholders left.
  std::string first_page = original, second_page = original;
  const auto first = parse_policy_header(config::compose_policy_header(security, {kHashA}, first_page));
  const auto second = parse_policy_header(config::compose_policy_header(security, {kHashA}, second_page));

  const auto& script = first.at("script-src");
  ASSERT_EQ(script.size(), 5u);  // 'self' 'wasm-unsafe-eval' two nonces, then the hash
  EXPECT_EQ(script[4], kHashA.text);
  std::vector<std::string> nonces;
  for (int i : {2, 3}) {
    ASSERT_EQ(script[i].rfind("'nonce-", 0), 0u) << script[i];
    // Cuts the 7 characters of 'nonce- and the closing quote. For 'nonce-abc', 11 characters long,
    // this takes 11 - 8 = 3 characters from position 7, giving abc.
    nonces.push_back(script[i].substr(7, script[i].size() - 8));
    // The value in the header must also stand in the page, otherwise the browser would refuse the
    // script that carries it.
    EXPECT_NE(first_page.find("nonce=\"" + nonces.back() + "\""), std::string::npos);
  }
  EXPECT_NE(nonces[0], nonces[1]);
  // The same page and policy must yield new nonces on each call, since a nonce that repeats
  // between responses can be predicted.
  EXPECT_NE(second.at("script-src")[2], script[2]);
  EXPECT_EQ(first_page.find(config::kScriptNoncePlaceholder), std::string::npos);
  // style-src is verbatim: its placeholder stays and it gains nothing.
  EXPECT_NE(first_page.find(config::kStyleNoncePlaceholder), std::string::npos);
  EXPECT_EQ(first.at("style-src"), (std::vector<std::string>{"'self'", "'unsafe-inline'"}));
}

}  // namespace
