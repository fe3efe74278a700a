// The page store: its limits and least-recently-used eviction, expiry on a clock the test
// moves, the paths it serves, the methods it refuses, `release` in both URL forms, the
// headers and policy of a served page, a poisoned lock, and the plugin's two commands.
#include "main/page_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "framework/state.h"
#include "main/handlers.h"
#include "main/shell_harness.h"

namespace {

using namespace std::chrono_literals;
using shell::PageStore;

constexpr std::string_view kPrefix = shell::kPageSchemeUrlPrefix;
constexpr std::size_t kMiB = 1024 * 1024;

// A fixed instant that tests add to. Since the store is told the time, expiry doesn't depend on
// how long the tests run, and there is room below for earlier times.
const base::Instant kStart = base::Instant{} + 1000h;

// The id is what follows the last slash. Without a slash rfind gives npos, and npos + 1 wraps to
// 0, so the whole text comes back.
std::string id_of(const std::string& url) { return url.substr(url.rfind('/') + 1); }

// A refused put is reported as a failure and returns an empty text, so the test runs on. Tests
// that expect a refusal call put_page themselves.
std::string put(PageStore& store, std::string html, base::Instant now = kStart) {
  auto url = shell::put_page(store, std::move(html), now, kPrefix);
  EXPECT_TRUE(url.ok()) << url.error();
  return url.ok() ? *url : "";
}

port::SchemeResponse get(PageStore& store, const std::string& uri, base::Instant now = kStart,
                         const std::string& method = "GET") {
  return shell::page_response(store, port::SchemeRequest{method, uri, {}, "", 0}, now);
}

// Looks in the map directly and not through get(), because serving a page moves it in the eviction
// order and may prune expired ones.
bool held(PageStore& store, const std::string& url) { return store.pages.lock()->pages.count(id_of(url)) == 1; }

std::uint64_t total(PageStore& store) { return store.pages.lock()->total_bytes; }
std::size_t count(PageStore& store) { return store.pages.lock()->pages.size(); }

TEST(PageStoreTest, APutAnswersTheUrlOfAFreshId) {
  PageStore store;
  const std::string url = put(store, "<p>one</p>");
  ASSERT_TRUE(url.starts_with(kPrefix)) << url;
  EXPECT_TRUE(shell::is_page_id(id_of(url))) << url;
  EXPECT_NE(id_of(put(store, "<p>two</p>")), id_of(url));
  // Two pages of 10 bytes each: 3 for the opening tag, 3 letters and 4 for the closing tag.
  EXPECT_EQ(total(store), 20u);
  // The prefix is chosen by the caller, and the first 24 characters are exactly this prefix.
  EXPECT_EQ(shell::put_page(store, "x", kStart, shell::kPageHttpUrlPrefix).value().substr(0, 24),
            "http://ovpage.localhost/");
}

TEST(PageStoreTest, TheLargestPageIsTakenAndOneByteMoreIsRefused) {
  PageStore store;
  put(store, "<p>kept</p>");
  // Refused before room is made: the 11-byte page put in first is still there afterwards, and the
  // total hasn't moved.
  auto refused = shell::put_page(store, std::string(shell::kLargestPage + 1, 'x'), kStart, kPrefix);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "page too large");
  EXPECT_EQ(count(store), 1u);
  EXPECT_EQ(total(store), 11u);
  put(store, std::string(shell::kLargestPage, 'x'));
  EXPECT_EQ(count(store), 2u);
}

TEST(PageStoreTest, The49thPageEvictsTheLeastRecentlyStoredOrServed) {
  for (bool serve_oldest : {false, true}) {
    SCOPED_TRACE(serve_oldest ? "oldest served first" : "none served");
    PageStore store;
    std::vector<std::string> urls;
    for (int i = 0; i < 48; ++i) urls.push_back(put(store, "<p>" + std::to_string(i) + "</p>"));
    // Serving counts as use. It moves the first page to the back of the order, so that the second
    // becomes the oldest and is the one to go.
    if (serve_oldest) EXPECT_EQ(get(store, urls[0]).status, 200);
    const std::string newest = put(store, "<p>49</p>");
    EXPECT_EQ(count(store), 48u);
    EXPECT_TRUE(held(store, newest));
    EXPECT_EQ(held(store, urls[0]), serve_oldest);
    EXPECT_EQ(held(store, urls[1]), !serve_oldest);
    // The order list must stay in step with the map: serving has to move an entry, and a copy left
    // behind would make this 49.
    EXPECT_EQ(store.pages.lock()->order.size(), 48u);
  }
}

TEST(PageStoreTest, TheByteBudgetIsKeptBeforeThePageGoesIn) {
  PageStore store;
  const std::string first = put(store, std::string(48 * kMiB, 'a'));
  const std::string second = put(store, std::string(48 * kMiB, 'b'));
  const std::string third = put(store, std::string(32 * kMiB, 'c'));
  // 48 + 48 + 32 MiB comes to the full 128 MiB, so the bound is inclusive.
  EXPECT_EQ(total(store), shell::kPageBytesKept);  // exactly the budget still fits
  EXPECT_EQ(count(store), 3u);

  // One byte more takes the oldest page out first.
  const std::string small = put(store, "d");
  EXPECT_FALSE(held(store, first));
  // Taking out the first 48 MiB leaves 48 + 32 = 80 MiB, and the new page adds one byte.
  EXPECT_EQ(total(store), 80 * kMiB + 1);

  // A largest page evicts from the front until it fits, and no further.
  const std::string large = put(store, std::string(48 * kMiB, 'e'));
  EXPECT_FALSE(held(store, second));
  EXPECT_TRUE(held(store, third));
  EXPECT_TRUE(held(store, small));
  EXPECT_TRUE(held(store, large));
  EXPECT_EQ(total(store), 80 * kMiB + 1);
  EXPECT_LE(total(store), shell::kPageBytesKept);
}

TEST(PageStoreTest, APageLivesAnHourFromItsPutWhetherServedOrNot) {
  PageStore store;
  const std::string url = put(store, "<p>short-lived</p>");
  // Serving at half an hour doesn't start the hour again, or the last of these three reads would
  // still succeed.
  EXPECT_EQ(get(store, url, kStart + 1800s).status, 200);
  // Exactly one hour is still within the lifetime; a millisecond more is not.
  EXPECT_EQ(get(store, url, kStart + 3600s).status, 200);
  EXPECT_EQ(get(store, url, kStart + 3600s + 1ms).status, 404);
  // The refused read also removed the page, so an expired one doesn't go on counting against the
  // limits.
  EXPECT_EQ(count(store), 0u);

  // A later put prunes too; a put "before" a page's time keeps it.
  const std::string early = put(store, "<p>early</p>", kStart);
  const std::string late = put(store, "<p>late</p>", kStart + 2h);
  EXPECT_FALSE(held(store, early));
  EXPECT_TRUE(held(store, late));
  EXPECT_EQ(total(store), 11u);
  // The clock stands two hours before the page was stored. That must count as no age at all and
  // not as a huge one.
  EXPECT_EQ(get(store, late, kStart).status, 200);
}

TEST(PageStoreTest, ThePathTable) {
  PageStore store;
  const std::string id = id_of(put(store, "<p>page</p>"));
  // Ids are compared with regard to case. One made of digits alone has no other spelling, and the
  // table allows for that by expecting 200 when both are equal.
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  struct Case {
    std::string uri;
    int status;
  };
  // What counts is the path after the host: one extra leading slash and a query are tolerated,
  // while a trailing slash, a further folder or an id one character too short or too long is not
  // found.
  const Case cases[] = {
      {"ovpage://localhost/" + id, 200},
      {"ovpage://localhost//" + id, 200},
      {"ovpage://localhost/" + id + "?x=1&y", 200},
      {"http://ovpage.localhost/" + id, 200},  // the scheme and host are not looked at
      {"ovpage://elsewhere/" + id, 200},
      {"ovpage://localhost/" + upper, id == upper ? 200 : 404},
      {"ovpage://localhost/" + id + "/", 404},
      {"ovpage://localhost/" + id.substr(1), 404},
      {"ovpage://localhost/" + id + "0", 404},
      {"ovpage://localhost/x" + id, 404},
      {"ovpage://localhost/a/" + id, 404},
      {"ovpage://localhost", 404},
      {"ovpage://localhost/", 404},
      {id, 404},
      {"", 404},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.uri);
    const port::SchemeResponse response = get(store, row.uri);
    EXPECT_EQ(response.status, row.status);
    // A miss has an empty body, so nothing of the stored page comes back with the status.
    EXPECT_EQ(response.body, row.status == 200 ? "<p>page</p>" : "");
  }
}

TEST(PageStoreTest, OnlyGetIsServed) {
  PageStore store;
  const std::string url = put(store, "<p>page</p>");
  // The method is compared as written, so a lower-case "get" is refused too.
  for (const char* method : {"HEAD", "POST", "PUT", "get", ""}) {
    SCOPED_TRACE(method);
    EXPECT_EQ(get(store, url, kStart, method).status, 404);
  }
  // The refused requests left the page in place.
  EXPECT_EQ(get(store, url).status, 200);
}

TEST(PageStoreTest, ServedPagesCarryTheirHeadersAndPolicy) {
  PageStore store;
  const port::SchemeResponse page = get(store, put(store, "<p>page</p>"));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.body, "<p>page</p>");
  const std::vector<port::Header> expected = {
      {"content-type", "text/html; charset=utf-8"},
      {"content-security-policy",
       "default-src 'none'; script-src 'unsafe-inline' blob:; worker-src blob:; child-src blob:; "
       "frame-src 'none'; style-src 'unsafe-inline'; img-src data: blob: https://tile.openstreetmap.org; "
       "connect-src data: blob: https://tile.openstreetmap.org; font-src data: blob:; media-src data: blob:; "
       "base-uri 'none'; form-action 'none'"},
      {"cache-control", "no-store"},
      {"x-content-type-options", "nosniff"},
      {"referrer-policy", "no-referrer"},
  };
  // Compares the list as a whole, so a header that is added, missing or moved fails as well.
  EXPECT_EQ(page.headers, expected);

  const port::SchemeResponse missing = get(store, std::string(kPrefix) + std::string(32, '0'));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, "");
  // A miss doesn't carry the page policy, but it isn't to be cached either: a stored 404 could
  // outlast the reason for it.
  EXPECT_EQ(missing.headers, (std::vector<port::Header>{{"content-type", "text/plain"}, {"cache-control", "no-store"}}));
}

TEST(PageStoreTest, ReleaseTakesEitherUrlFormAndNothingElse) {
  PageStore store;
  const std::string id = id_of(put(store, "<p>one</p>"));
  const std::string other = id_of(put(store, "<p>two</p>"));
  std::string upper = id;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // Release is stricter than serving. The double slash is served but not released, and a bare id,
  // a trailing slash, https and a scheme in capitals are passed over without an error.
  for (const std::string& text :
       {id, "ovpage://localhost/" + id + "/", "ovpage://localhost//" + id, "https://ovpage.localhost/" + id,
        "OVPAGE://localhost/" + id, "ovpage://localhost/" + id.substr(1), std::string("ovpage://localhost/"),
        std::string("")}) {
    shell::release_page(store, text);
  }
  // With an id of digits alone the two texts are equal, and this call would release the page.
  if (upper != id) shell::release_page(store, "ovpage://localhost/" + upper);
  EXPECT_EQ(count(store), 2u);

  // Either form releases a page whichever prefix it was stored under, since the id is what finds
  // it: both pages here were stored under the same one.
  shell::release_page(store, "ovpage://localhost/" + id);
  shell::release_page(store, "http://ovpage.localhost/" + other);
  EXPECT_EQ(count(store), 0u);
  EXPECT_EQ(total(store), 0u);
  // The order list has to be cleared along with the map, or a later eviction would meet ids that
  // no longer exist.
  EXPECT_TRUE(store.pages.lock()->order.empty());
  shell::release_page(store, "ovpage://localhost/" + id);  // already gone
  EXPECT_EQ(count(store), 0u);
}

TEST(PageStoreTest, APoisonedLockRefusesPutsAndServesNothing) {
  PageStore store;
  const std::string url = put(store, "<p>page</p>");
  // After this a put fails with its own error, a read looks like any missing page, and a release
  // silently does nothing.
  store.pages.poison();
  auto refused = shell::put_page(store, "<p>more</p>", kStart, kPrefix);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "page store poisoned");
  EXPECT_EQ(get(store, url).status, 404);
  shell::release_page(store, url);
  EXPECT_EQ(store.pages.lock()->pages.size(), 1u);  // read through: untouched
}

// The shell on the headless desktop with the page store its plugin's setup registers.
shell_testing::ShellSetup with_page_store() {
  shell_testing::ShellSetup setup;
  // The store must be registered before the application is built for the handlers to find it. A
  // plain ShellApp with run-time defaults has none, which the last test makes use of.
  setup.before_build = [](framework::Builder& builder) {
    framework::register_state(builder, std::make_shared<PageStore>());
  };
  return setup;
}

// The plugin's handlers as the framework calls them, on the shell's application.
struct Answer {
  bool ok = false;
  base::OrderedJson value;
};

// Returns nothing when the command isn't one of the plugin's, and also when it was accepted but
// had not replied by the time the call returned. The handlers must therefore answer before they
// return.
std::optional<Answer> call_plugin(framework::App& app, const std::string& command, base::Json payload) {
  // Shared with the reply callback, which may live longer than this function's frame.
  auto answer = std::make_shared<std::optional<Answer>>();
  framework::Invoke invoke;
  invoke.app = app;
  invoke.key = "plugin:ovpage|" + command;
  invoke.command = command;
  invoke.payload = std::move(payload);
  invoke.window_label = "main";
  invoke.webview_label = "main";
  invoke.reply = framework::Reply(invoke.key, [answer](bool ok, const framework::Reply::ValueWriter& write) {
    // The reply hands over a writer and not a value: it fills in JSON text, which is parsed so
    // that tests can compare values.
    std::string value_text;
    write(value_text);
    *answer = Answer{ok, base::OrderedJson::parse(value_text)};
  });
  if (!shell::page_store_command(invoke)) return std::nullopt;
  return *answer;
}

port::SchemeResponse serve(framework::App& app, const std::string& uri, const std::string& method = "GET") {
  std::optional<port::SchemeResponse> answer;
  framework::SchemeContext context{app, "main"};
  // The callback writes to a local by reference, so the response must come before serve_page
  // returns. If none came, the caller gets a default response.
  shell::serve_page(context, port::SchemeRequest{method, uri, {}, "", 0},
                    [&answer](port::SchemeResponse response) { answer = std::move(response); });
  return answer.value_or(port::SchemeResponse{});
}

TEST(PageStorePluginTest, PutThenServeThenRelease) {
  shell_testing::ShellApp shell(with_page_store());
  framework::App& app = shell.app();
  ASSERT_TRUE(framework::state<PageStore>(app));

  auto stored = call_plugin(app, "put", {{"html", "<p>from the dashboard</p>"}});
  ASSERT_TRUE(stored && stored->ok) << (stored ? stored->value.dump() : "not handled");
  const std::string url = stored->value.get<std::string>();
  EXPECT_TRUE(url.starts_with("ovpage://localhost/")) << url;  // this desktop's form
  EXPECT_EQ(serve(app, url).body, "<p>from the dashboard</p>");
  EXPECT_EQ(serve(app, url, "HEAD").status, 404);

  auto released = call_plugin(app, "release", {{"url", url}});
  ASSERT_TRUE(released && released->ok);
  EXPECT_TRUE(released->value.is_null());
  EXPECT_EQ(serve(app, url).status, 404);
  // A text that names no page is still a success, so the dashboard may release without knowing
  // whether the page has expired.
  auto again = call_plugin(app, "release", {{"url", "not a page"}});
  ASSERT_TRUE(again && again->ok);
  EXPECT_TRUE(again->value.is_null());
}

TEST(PageStorePluginTest, BadArgumentsAndOtherCommands) {
  shell_testing::ShellApp shell(with_page_store());
  framework::App& app = shell.app();
  struct Case {
    const char* command;
    base::Json payload;
    const char* rejection;
  };
  // The first row lacks the key, while the others have it with a wrong type. The rejection names
  // the argument and the command, and the text must match in full.
  const Case cases[] = {
      {"put", base::Json::object(), "invalid args `html` for command `put`: command put missing required key html"},
      {"put", {{"html", 7}}, "invalid args `html` for command `put`: invalid type: integer `7`, expected a string"},
      {"release", {{"url", nullptr}}, "invalid args `url` for command `release`: invalid type: null, expected a string"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.rejection);
    auto answer = call_plugin(app, row.command, row.payload);
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->value, row.rejection);
  }
  // Unknown commands are left unhandled, not rejected, and "Put" shows that names are compared
  // with regard to case.
  EXPECT_FALSE(call_plugin(app, "list", base::Json::object()));
  EXPECT_FALSE(call_plugin(app, "Put", {{"html", "x"}}));
}

TEST(PageStorePluginTest, TheUrlHasTheFormThisEngineLoads) {
  shell_testing::ShellApp shell(with_page_store(), [](shell_testing::ShellApp&, port::headless::Script& script) {
    // The prefix of a put's answer follows the engine's origin style, so the same page id comes in
    // the http form here.
    script.origin_style = port::LocalOriginStyle::http_subdomain;
  });
  auto stored = call_plugin(shell.app(), "put", {{"html", "<p>page</p>"}});
  ASSERT_TRUE(stored && stored->ok);
  const std::string url = stored->value.get<std::string>();
  EXPECT_TRUE(url.starts_with("http://ovpage.localhost/")) << url;
  EXPECT_EQ(serve(shell.app(), url).status, 200);
}

TEST(PageStorePluginTest, WithoutTheStoreCallsAreRejectedAndPagesNotFound) {
  shell_testing::ShellApp shell;
  auto answer = call_plugin(shell.app(), "put", {{"html", "<p>page</p>"}});
  ASSERT_TRUE(answer);
  EXPECT_FALSE(answer->ok);
  EXPECT_EQ(answer->value, "state not managed for field `store` on command `put`");
  // A page request has no way to carry a rejection text, so a missing store looks the same as a
  // missing page.
  EXPECT_EQ(serve(shell.app(), "ovpage://localhost/" + std::string(32, 'a')).status, 404);
}

}  // namespace
