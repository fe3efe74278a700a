#include "zyt/restart.h"

#include "zyt_fixture.h"

namespace {

using namespace zyt_testing;
using zyt::RunnerOrigin;

constexpr const char* kStatus = "GET /api/self/restart-status";
constexpr const char* kRestart = "POST /api/self/restart";

class SafeRestart : public RuntimeTest {
 public:
  // Writes the token file before each test, because without one the request ends before anything
  // is sent.
  SafeRestart() { write_token(R"({"token":"tok-123"})"); }

  base::Result<RunnerOrigin> restart() { return zyt::request_safe_restart(zyt_, options()); }
  // Adds up comparisons, each worth 0 or 1, over the requests that the server has seen so far.
  int restart_posts() const {
    int posts = 0;
    for (const auto& request : server_.requests()) posts += request["path"] == "/api/self/restart";
    return posts;
  }
  // Needs at least one record of this kind, so call it only after a restart attempt.
  base::Json last_record() const { return records_.of_kind("runner.restart_requested").back().fields; }

  zyt::Zyt zyt_;
};

TEST_F(SafeRestart, AcceptedRestartAnswersTheSlotsOrigin) {
  server_.set_route(kStatus, {{"body", R"({"safe_restart":true,"sessions":2})"}});
  server_.set_route(kRestart, {{"status", 202}, {"body", "not read"}});
  struct Case {
    // Empty stands for an empty slot, which is answered as Adopted and recorded with the ownership
    // "unknown".
    std::optional<zyt::Ownership> runner;
    RunnerOrigin origin;
    const char* ownership;
  };
  // Only a runner that the desktop owns answers Spawned. One that it started detached counts as
  // Adopted, the same as a runner it knows nothing about.
  for (const Case& c : {Case{std::nullopt, RunnerOrigin::Adopted, "unknown"},
                        Case{zyt::Ownership::DesktopOwned, RunnerOrigin::Spawned, "desktop_owned"},
                        Case{zyt::Ownership::DesktopStartedDetached, RunnerOrigin::Adopted, "desktop_started_detached"}}) {
    *zyt_.slot.lock() = c.runner ? std::optional(zyt::make_runner(*c.runner, 77, std::nullopt)) : std::nullopt;
    auto origin = restart();
    ASSERT_TRUE(origin.ok()) << origin.error();
    EXPECT_EQ(*origin, c.origin);
    EXPECT_EQ(last_record(), (base::Json{{"accepted", true},
                                         {"gate", "zyt_self_restart"},
                                         {"via", "tray_or_settings"},
                                         {"ownership", c.ownership}}));
  }
  // Both requests carry the token; the restart sends "{}" with no content type.
  auto requests = server_.requests();
  // Three cases with one status request and one restart request each make six, so indexes 0 and 1
  // belong to the first case.
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[0]["method"], "GET");
  EXPECT_EQ(requests[0]["headers"]["x-zyt-token"], "tok-123");
  EXPECT_EQ(requests[1]["method"], "POST");
  EXPECT_EQ(requests[1]["headers"]["x-zyt-token"], "tok-123");
  EXPECT_EQ(requests[1]["body"], "{}");
  EXPECT_FALSE(requests[1]["headers"].contains("content-type"));
  // The slot is read, never changed.
  EXPECT_EQ(zyt_.slot.lock()->value().pid, 77u);
}

// Whatever the status route answers here, the restart must not follow. Only the JSON value true
// opens the way: the string "true", the number 1, an empty object and an array are all taken as a
// version that cannot keep sessions.
TEST_F(SafeRestart, RefusalsSendNoRestart) {
  struct Case {
    base::Json status_rule;
    std::string error;  // whole text, or a beginning that ends in "..."
  };
  const std::vector<Case> cases = {
      {{{"status", 404}},
       "this machine's zyt is too old to restart safely (HTTP 404: it has no safe restart routes). Update it "
       "\u2014 `zyt doctor` will also say whether it is tracking the right repo \u2014 then try again."},
      {{{"status", 503}, {"body", "draining"}}, "zyt refused the safe restart request (HTTP 503): draining"},
      {{{"body", R"({"safe_restart":"true"})"}}, "Update zyt before restarting: this version cannot preserve active sessions"},
      {{{"body", R"({"safe_restart":1})"}}, "Update zyt before restarting: this version cannot preserve active sessions"},
      {{{"body", R"({"safe_restart":false})"}}, "Update zyt before restarting: this version cannot preserve active sessions"},
      {{{"body", R"({})"}}, "Update zyt before restarting: this version cannot preserve active sessions"},
      {{{"body", R"([true])"}}, "Update zyt before restarting: this version cannot preserve active sessions"},
      {{{"body", "busy"}}, "invalid restart status: ..."},
      {{{"body", "{\"safe_restart\":"}, {"partial", true}}, "invalid restart status: ..."},
      {{{"close", true}}, "no running zyt answered: ..."},
  };
  // The restart route would accept, so a request that slipped through would succeed and show up in
  // the final count.
  server_.set_route(kRestart, {{"status", 202}});
  for (const auto& c : cases) {
    server_.set_route(kStatus, c.status_rule);
    auto origin = restart();
    ASSERT_FALSE(origin.ok()) << c.status_rule.dump();
    // Parser and transport errors vary in wording, so those rows compare only the part before the
    // dots.
    if (c.error.size() > 3 && c.error.substr(c.error.size() - 3) == "...") {
      auto prefix = c.error.substr(0, c.error.size() - 3);
      EXPECT_EQ(origin.error().substr(0, prefix.size()), prefix) << origin.error();
    } else {
      EXPECT_EQ(origin.error(), c.error);
    }
    EXPECT_EQ(last_record()["accepted"], false);
  }
  EXPECT_EQ(restart_posts(), 0);
}

// The status check passes here and the restart route itself fails. A 500 passes on the body of the
// answer, while a 405 is read as a zyt without the safe restart routes, like the 404 on the status
// route.
TEST_F(SafeRestart, RestartRouteFailures) {
  server_.set_route(kStatus, {{"body", R"({"safe_restart":true})"}});
  server_.set_route(kRestart, {{"status", 500}, {"body", "could not fork"}});
  auto refused = restart();
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "zyt refused the safe restart request (HTTP 500): could not fork");
  EXPECT_EQ(last_record()["accepted"], false);

  server_.set_route(kRestart, {{"status", 405}});
  auto too_old = restart();
  ASSERT_FALSE(too_old.ok());
  EXPECT_EQ(too_old.error().rfind("this machine's zyt is too old to restart safely (HTTP 405", 0), 0u);
}

TEST_F(SafeRestart, NoTokenOrNoRuntime) {
  auto nobody = options();
  nobody.port = testing_peers::unused_port();
  auto no_runtime = zyt::request_safe_restart(zyt_, nobody);
  ASSERT_FALSE(no_runtime.ok());
  // rfind with position 0 tests only the start of the text, so this reads as "begins with".
  EXPECT_EQ(no_runtime.error().rfind("no running zyt answered: ", 0), 0u) << no_runtime.error();

  std::filesystem::remove(home_ / ".rarevi" / "zyt-token.json");
  auto no_token = restart();
  ASSERT_FALSE(no_token.ok());
  EXPECT_EQ(no_token.error().rfind("zyt token not found at ", 0), 0u);
  EXPECT_EQ(last_record(), (base::Json{{"accepted", false},
                                       {"gate", "zyt_self_restart"},
                                       {"via", "tray_or_settings"},
                                       {"ownership", "unknown"}}));
  // The first attempt went to an unused port and the second stopped at the missing token, so this
  // server saw neither, yet both left a record.
  EXPECT_TRUE(server_.requests().empty());
  EXPECT_EQ(records_.of_kind("runner.restart_requested").size(), 2u);
}

}  // namespace
