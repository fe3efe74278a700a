#include "zyt/commands.h"

#include "zyt_fixture.h"

namespace {

using namespace zyt_testing;

constexpr const char* kPair = "POST /api/orvantide/pair/begin";

class RuntimeCommands : public RuntimeTest {
 public:
  // The file has to be there before a test body runs, because pairing sends its value as
  // x-zyt-token.
  RuntimeCommands() { write_token(R"({"token":"pair-token"})"); }
  zyt::Zyt zyt_;
};

TEST_F(RuntimeCommands, PairingBodyCarriesTheApiUrlVerbatim) {
  server_.set_route(kPair, {{"body_json", {{"code", "123-456"}}}});
  struct Case {
    std::optional<std::string> api_url;
    std::string body;
  };
  // Blank means absent: no value, an empty string, ASCII blanks and the Unicode blanks U+3000 and
  // U+00A0 all give the body {}. Trimming serves that check alone: the last case keeps its two
  // leading spaces, its slash and its trailing space.
  for (const Case& c : {
           Case{std::nullopt, "{}"},
           Case{"", "{}"},
           Case{"   ", "{}"},
           Case{"\t\u3000\u00a0", "{}"},
           Case{"https://api.example.test", R"({"api_url":"https://api.example.test"})"},
           Case{"  https://api.example.test/ ", R"({"api_url":"  https://api.example.test/ "})"},
       }) {
    auto answer = zyt::zyt_pair_begin(c.api_url, options());
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->text, R"({"code":"123-456"})");
    // Requests pile up over the cases, so the one just sent is the last.
    auto sent = server_.requests().back();
    EXPECT_EQ(sent["body"], c.body) << c.api_url.value_or("<absent>");
    EXPECT_EQ(sent["headers"]["x-zyt-token"], "pair-token");
    EXPECT_EQ(sent["headers"]["content-type"], "application/json");
  }
}

TEST_F(RuntimeCommands, PairingAnswersAndFailures) {
  struct Case {
    base::Json rule;
    std::optional<std::string> answer;  // the answer's text
    std::string error;                  // whole text, or a beginning that ends in "..."
  };
  const std::vector<Case> cases = {
      {{{"body", "[1,\"two\"]"}}, "[1,\"two\"]", ""},
      {{{"body", "\"pending\""}}, "\"pending\"", ""},
      {{{"body", "12"}}, "12", ""},
      {{{"status", 201}, {"body", "{}"}}, "{}", ""},
      // Handed on as the runtime wrote it: key order, a repeated key and a number too
      // long for a double all survive.
      {{{"body", R"({"z":1,"a":2,"a":3,"big":123456789012345678901234})"}},
       R"({"z":1,"a":2,"a":3,"big":123456789012345678901234})", ""},
      {{{"body", "\xEF\xBB\xBF[true] "}}, "[true] ", ""},
      {{{"body", ""}}, std::nullopt, "zyt answered with something unreadable: ..."},
      {{{"body", "paired!"}}, std::nullopt, "zyt answered with something unreadable: ..."},
      {{{"status", 404}}, std::nullopt,
       "this machine's zyt is too old to pair (HTTP 404: it has no pairing routes). Update it \u2014 `zyt doctor` "
       "will also say whether it is tracking the right repo \u2014 then try again."},
      {{{"status", 405}}, std::nullopt, "this machine's zyt is too old to pair (HTTP 405: it has no pairing routes)..."},
      {{{"status", 500}, {"body", "pairing store locked"}}, std::nullopt,
       "zyt refused the pairing request (HTTP 500): pairing store locked"},
  };
  for (const auto& c : cases) {
    server_.set_route(kPair, c.rule);
    auto answer = zyt::zyt_pair_begin(std::nullopt, options());
    if (c.answer) {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(answer->text, *c.answer);
      continue;
    }
    ASSERT_FALSE(answer.ok()) << c.rule.dump();
    // The expected text must have at least three characters, or size() - 3 wraps around and substr
    // throws. With the dots it is matched as a beginning, which leaves the wording after it free.
    if (c.error.substr(c.error.size() - 3) == "...") {
      EXPECT_EQ(answer.error().rfind(c.error.substr(0, c.error.size() - 3), 0), 0u) << answer.error();
    } else {
      EXPECT_EQ(answer.error(), c.error);
    }
  }

  auto nobody = options();
  nobody.port = testing_peers::unused_port();
  auto no_runtime = zyt::zyt_pair_begin(std::nullopt, nobody);
  ASSERT_FALSE(no_runtime.ok());
  EXPECT_EQ(no_runtime.error().rfind("no running zyt answered: ", 0), 0u);

  // Taken before the call, since the list still holds the pairing requests of the cases above.
  auto before = server_.requests().size();
  std::filesystem::remove(home_ / ".rarevi" / "zyt-token.json");
  auto no_token = zyt::zyt_pair_begin(std::string("https://x"), options());
  ASSERT_FALSE(no_token.ok());
  EXPECT_EQ(no_token.error().rfind("zyt token not found at ", 0), 0u);
  EXPECT_EQ(server_.requests().size(), before) << "nothing sent without a token";
}

TEST_F(RuntimeCommands, StatusReadsTheSlotThenProbes) {
  auto nobody = options();
  nobody.port = testing_peers::unused_port();
  EXPECT_EQ(base::to_compact(zyt::zyt_status(zyt_, nobody)),
            R"({"running":false,"origin":null,"url":"http://127.0.0.1:)" + std::to_string(nobody.port) + "\"}");

  server_.set_route(kHealthy, healthy_route());
  EXPECT_EQ(base::to_compact(zyt::zyt_status(zyt_, options())),
            R"({"running":true,"origin":null,"url":")" + server_.base_url() + "\"}");

  // The runtime already answers while the slot holds one the shell started: ensure
  // answers Adopted, and the status still tells the slot's origin.
  *zyt_.slot.lock() = zyt::make_runner(zyt::Ownership::DesktopOwned, 99, std::nullopt);
  // Neither path exists, so an attempt to start a runtime would fail; success shows that the one
  // already answering was taken.
  auto ensured = zyt::zyt_ensure(zyt_, zyt::Paths{temp_ / "none", temp_ / "none"}, options());
  ASSERT_TRUE(ensured.ok());
  EXPECT_EQ(*ensured, "Adopted");
  EXPECT_EQ(zyt::zyt_status(zyt_, options())["origin"], "Spawned");

  server_.set_route(kHealthy, unhealthy_route());
  zyt_.slot.poison();
  // The slot still holds the desktop-owned runner, yet a poisoned slot is read as having no
  // origin, and the status still comes back.
  auto poisoned = zyt::zyt_status(zyt_, options());
  EXPECT_EQ(poisoned["running"], false);
  EXPECT_TRUE(poisoned["origin"].is_null());
}

TEST_F(RuntimeCommands, EnsureFailsWithTheSupervisorsText) {
  // No health route is set, so there is nothing to adopt and ensure goes on to the bundled files,
  // where the missing python ends it.
  auto ensured = zyt::zyt_ensure(zyt_, zyt::Paths{temp_ / "none", temp_ / "none"}, options());
  ASSERT_FALSE(ensured.ok());
  EXPECT_EQ(ensured.error(), "bundled python not found at " + (temp_ / "none").string());
}

TEST_F(RuntimeCommands, UrlRestartAndToken) {
  EXPECT_EQ(zyt::zyt_url(), "http://127.0.0.1:8765");
  EXPECT_EQ(zyt::zyt_url(options()), server_.base_url());

  server_.set_route("GET /api/self/restart-status", {{"body", R"({"safe_restart":true})"}});
  server_.set_route("POST /api/self/restart", {{"status", 202}});
  auto restarted = zyt::zyt_restart(zyt_, options());
  ASSERT_TRUE(restarted.ok()) << restarted.error();
  EXPECT_EQ(*restarted, "Adopted");

  auto token = zyt::zyt_local_token(options());
  ASSERT_TRUE(token.ok());
  EXPECT_EQ(*token, "pair-token");
  // The token is read from the file at each call: the same call that just succeeded fails once the
  // file is gone, and so does the restart.
  std::filesystem::remove(home_ / ".rarevi" / "zyt-token.json");
  EXPECT_FALSE(zyt::zyt_local_token(options()).ok());
  EXPECT_FALSE(zyt::zyt_restart(zyt_, options()).ok());
}

}  // namespace
