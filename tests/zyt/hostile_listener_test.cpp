// The runtime's port is open to any local user: a listener there may be broken, hostile,
// or someone else's. Whatever it answers, every call ends within its time-out, memory
// stays bounded, nothing it sends reaches a terminal or the dashboard as control
// characters, and the token never goes to a listener of another user.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "zyt/commands.h"
#include "zyt/endpoint.h"
#include "zyt/lifecycle.h"
#include "zyt/restart.h"
#include "zyt_fixture.h"

namespace {

using namespace zyt_testing;
using namespace std::chrono_literals;

constexpr const char* kPair = "POST /api/orvantide/pair/begin";
constexpr const char* kKomorebi = "POST /api/komorebi/autostart";
constexpr const char* kRestartStatus = "GET /api/self/restart-status";

// A C0 or C1 control character or DEL in the text, as the bytes a terminal acts on.
bool holds_raw_control(std::string_view text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7f) return true;
  }
  return text.find("\xc2\x9b") != std::string_view::npos;
}

class HostileListener : public RuntimeTest {
 public:
  HostileListener() {
    write_token(R"({"token":"tok-h"})");
    timings_.probe_timeout = 400ms;
    timings_.runtime_call_timeout = 500ms;
    timings_.restart_timeout = 500ms;
  }
  zyt::Zyt zyt_;
};

TEST_F(HostileListener, EveryCallEndsInItsTimeOutWithMemoryBounded) {
  const std::string chunk = testing_peers::hostile_chunk(64 * 1024);
  const base::Json endless_ok = {{"status", 200}, {"body", chunk}, {"endless", true}};
  const base::Json huge_error = {{"status", 500}, {"body", chunk}, {"repeat", 24000}};  // 1.5 GB
  const base::Json drip = {{"status", 200}, {"body", "{\"ok\":"}, {"drip_ms", 40}, {"endless", true}};
  const base::Json long_garbage = {{"status", 200}, {"body", chunk}, {"repeat", 4}};

  std::vector<std::string> printed;
  auto probe = [this] { return std::string(zyt::probe_health(options()) ? "healthy" : "unhealthy"); };
  auto pair = [this] {
    auto answer = zyt::zyt_pair_begin(std::nullopt, options());
    return answer ? answer->text : answer.error();
  };
  auto restart = [this] {
    auto origin = zyt::request_safe_restart(zyt_, options());
    return origin ? std::string(zyt::origin_text(*origin)) : origin.error();
  };
  auto komorebi = [this, &printed] {
    auto printing = options();
    printing.print_error = [&printed](std::string_view line) { printed.emplace_back(line); };
    std::string detail;
    zyt::autostart_komorebi([&detail](std::string, base::JsonText payload) { detail = payload.text; }, printing);
    return detail;
  };
  struct Case {
    std::string name;
    const char* route;
    base::Json rule;
    std::function<std::string()> call;
    std::chrono::milliseconds timeout;
    std::string answer;  // its beginning
  };
  const std::vector<Case> cases = {
      {"probe, endless body", kHealthy, endless_ok, probe, timings_.probe_timeout, "healthy"},
      {"probe, slow drip", kHealthy, drip, probe, timings_.probe_timeout, "healthy"},
      {"probe, endless error", kHealthy, {{"status", 503}, {"body", chunk}, {"endless", true}}, probe,
       timings_.probe_timeout, "unhealthy"},
      {"pairing, endless body", kPair, endless_ok, pair, timings_.runtime_call_timeout,
       "zyt answered with something unreadable: the answer's body is larger than 1048576 bytes"},
      {"pairing, huge error body", kPair, huge_error, pair, timings_.runtime_call_timeout,
       "zyt refused the pairing request (HTTP 500): \\u001b[2J\\u001b]0;owned\\u0007\\u000d\\u000aERROR \\u009b31m"},
      {"pairing, slow drip", kPair, drip, pair, timings_.runtime_call_timeout,
       "zyt answered with something unreadable: "},
      {"restart, endless status", kRestartStatus, endless_ok, restart, timings_.restart_timeout,
       "invalid restart status: the answer's body is larger than 1048576 bytes"},
      {"restart, long garbage", kRestartStatus, long_garbage, restart, timings_.restart_timeout,
       "invalid restart status: "},
      {"komorebi, huge error body", kKomorebi, huge_error, komorebi, timings_.runtime_call_timeout,
       R"({"ok":false,"detail":"zyt refused the komorebi autostart request (HTTP 500): \\u001b[2J)"},
  };
  const std::size_t peak_before = testing_peers::peak_resident_bytes();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server_.set_routes(base::Json::object({{c.route, c.rule}}));
    auto started = std::chrono::steady_clock::now();
    std::string answer = c.call();
    auto took = std::chrono::steady_clock::now() - started;
    EXPECT_EQ(answer.substr(0, c.answer.size()), c.answer);
    EXPECT_FALSE(holds_raw_control(answer)) << answer;
    EXPECT_LT(answer.size(), 2000u);
    // Generous for a busy machine; an unbounded read of these bodies takes far longer.
    EXPECT_LT(took, c.timeout + 3000ms);
  }
  ASSERT_EQ(printed.size(), 1u);
  EXPECT_FALSE(holds_raw_control(printed[0].substr(0, printed[0].size() - 1))) << printed[0];
  EXPECT_LT(printed[0].size(), 2000u);
  EXPECT_LT(testing_peers::peak_resident_bytes(), peak_before + 64 * 1024 * 1024);
}

// The page that asks for the token sends it to the runtime's port itself, so the token
// is handed over only while that port's listener is the current user's, as for the
// shell's own requests.
TEST_F(HostileListener, ListenerOfAnotherUserGetsNoToken) {
  if (auto reason = testing_peers::another_user_skip_reason()) GTEST_SKIP() << *reason;
  testing_peers::RuntimeStandIn stranger(
      base::Json::object({{kHealthy, healthy_route()}, {kPair, {{"body", "{}"}}}, {kKomorebi, {{"body", "{}"}}}}),
      testing_peers::RunAs::nobody);
  auto there = options();
  there.port = stranger.port();
  const std::string where = "127.0.0.1:" + std::to_string(stranger.port());

  auto token = zyt::zyt_local_token(there);
  ASSERT_FALSE(token.ok());
  EXPECT_EQ(token.error(), "the listener on " + where + " belongs to another user; the zyt token is not handed to the page");
  auto paired = zyt::zyt_pair_begin(std::nullopt, there);
  ASSERT_FALSE(paired.ok());
  EXPECT_EQ(paired.error(), "the listener on " + where + " belongs to another user; the zyt token was not sent");
  // The health probe carries no token and may ask anyone.
  EXPECT_TRUE(zyt::probe_health(there));
  for (const auto& request : stranger.requests()) {
    EXPECT_EQ(request["path"], "/api/health");
    EXPECT_FALSE(request["headers"].contains("x-zyt-token"));
  }

  auto nothing = options();
  nothing.port = testing_peers::unused_port();
  auto none = zyt::zyt_local_token(nothing);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error(), "no listener was found on 127.0.0.1:" + std::to_string(nothing.port) +
                              "; the zyt token is not handed to the page");

  auto ours = zyt::zyt_local_token(options());
  ASSERT_TRUE(ours.ok()) << ours.error();
  EXPECT_EQ(*ours, "tok-h");
}

// A token that would end its header line early is refused before anything is sent.
TEST_F(HostileListener, TokenWithALineBreakAddsNoHeader) {
  write_token(R"({"token":"abc\r\nX-Injected: yes"})");
  server_.set_routes(base::Json::object({{kPair, {{"body", "{}"}}}}));
  auto paired = zyt::zyt_pair_begin(std::nullopt, options());
  ASSERT_FALSE(paired.ok());
  EXPECT_EQ(paired.error(), "zyt token file unreadable: the token holds a control character");
  auto token = zyt::zyt_local_token(options());
  EXPECT_EQ(token.ok() ? *token : token.error(), paired.error());
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
