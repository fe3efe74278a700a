/*
 * Checks the layer that talks to the runtime's port: the health probe, the call that carries the
 * token, and the functions that turn answers and failures into text. The text tests build
 * http::Response values by hand, while the probe and token tests go through server_ or a child
 * process and look at what reached it. A call yields either a response or a RuntimeFailure, and
 * describe_http_failure makes a sentence of the latter.
 */
#include "zyt/endpoint.h"

#include <unistd.h>

#include "zyt_fixture.h"

namespace {

using namespace zyt_testing;

class Endpoint : public RuntimeTest {};

TEST_F(Endpoint, HealthMeansStatus200InTime) {
  struct Case {
    base::Json rule;
    bool healthy;
  };
  // Only a status of exactly 200 counts: 204 is unhealthy, and the 301 is judged by its own status
  // although it points back to the health path. The 1500 ms delay has to outlast the probe
  // time-out in options(); a longer time-out there would turn that case healthy.
  for (const Case& c : {
           Case{{{"status", 200}}, true},
           Case{{{"status", 200}, {"partial", true}}, true},
           Case{{{"status", 204}}, false},
           Case{{{"status", 503}}, false},
           Case{{{"status", 301}, {"headers", {{"Location", "/api/health"}}}}, false},
           Case{{{"status", 200}, {"delay_ms", 1500}}, false},
           Case{{{"close", true}}, false},
       }) {
    server_.set_route(kHealthy, c.rule);
    EXPECT_EQ(zyt::probe_health(options()), c.healthy) << c.rule.dump();
  }
  auto nobody = options();
  nobody.port = testing_peers::unused_port();
  EXPECT_FALSE(zyt::probe_health(nobody));
  // The probe sends no header of the program's own.
  auto sent = server_.requests().front()["headers"];
  EXPECT_FALSE(sent.contains("x-zyt-token"));
}

TEST_F(Endpoint, FailedRequestsBecomeSentences) {
  auto answer = [](int status, std::string body, bool unreadable = false) {
    http::Response response;
    response.status = status;
    response.body = std::move(body);
    // The body stays set beside the error, so the 403 case shows that the half that did arrive is
    // not quoted.
    if (unreadable) response.body_error = "connection reset";
    return zyt::RuntimeFailure{zyt::FailedAnswer{response}};
  };
  struct Case {
    zyt::RuntimeFailure failure;
    std::string text;
  };
  const std::string too_old =
      "this machine's zyt is too old to restart safely (HTTP 404: it has no safe restart routes). Update it "
      "\u2014 `zyt doctor` will also say whether it is tracking the right repo \u2014 then try again.";
  for (const Case& c : {
           Case{answer(404, "gone"), too_old},
           Case{answer(405, ""), "this machine's zyt is too old to restart safely (HTTP 405: it has no safe restart "
                                 "routes). Update it \u2014 `zyt doctor` will also say whether it is tracking the "
                                 "right repo \u2014 then try again."},
           Case{answer(500, "database locked"), "zyt refused the safe restart request (HTTP 500): database locked"},
           Case{answer(403, "half", true), "zyt refused the safe restart request (HTTP 403): "},
           // Quoted bodies reach standard error and the dashboard: no escape sequence or line
           // break of the sender's, and no more than a few hundred characters.
           Case{answer(500, "\x1b[31mred\x1b[0m\r\nnext \xc2\x9b\x7f\xff"),
                "zyt refused the safe restart request (HTTP 500): \\u001b[31mred\\u001b[0m\\u000d\\u000anext "
                "\\u009b\\u007f\uFFFD"},
           Case{answer(500, std::string(400, 'x')),
                "zyt refused the safe restart request (HTTP 500): " + std::string(300, 'x') + "\u2026"},
           Case{[&] {
                  http::Response cut;
                  cut.status = 500;
                  cut.body = "the first bytes";
                  cut.body_error = "the answer's body is larger than 1048576 bytes";
                  // This flag tells a body cut at the size limit from a broken transfer: its first
                  // bytes are still quoted, and the error text is left out.
                  cut.body_over_limit = true;
                  return zyt::RuntimeFailure{zyt::FailedAnswer{cut}};
                }(),
                "zyt refused the safe restart request (HTTP 500): the first bytes"},
           Case{zyt::RuntimeFailure{zyt::NoAnswer{"Connection refused"}}, "no running zyt answered: Connection refused"},
           Case{zyt::RuntimeFailure{zyt::ForeignListener{"not ours"}}, "not ours"},
       }) {
    // The first phrase completes "too old to ...", the second names the request and its routes, so
    // each must read well in its place.
    EXPECT_EQ(zyt::describe_http_failure(c.failure, "restart safely", "safe restart"), c.text);
  }
}

TEST_F(Endpoint, JsonAnswersOfAnyKind) {
  struct Case {
    std::string body;
    bool readable;
  };
  // Any single JSON value is accepted, not just an object, while a second value after the first
  // makes the answer unreadable.
  for (const Case& c : {
           Case{"[1,2]", true},
           Case{"\"text\"", true},
           Case{"7", true},
           Case{"{\"ok\":true}", true},
           Case{"{\"b\":1, \"a\":1.50}", true},
           Case{"", false},
           Case{"<html>", false},
           Case{"[1] [2]", false},
       }) {
    http::Response response;
    response.status = 200;
    response.body = c.body;
    auto read = zyt::read_json_answer(response);
    if (c.readable) {
      ASSERT_TRUE(read.ok()) << c.body;
      // The text is the body untouched: {"b":1, "a":1.50} keeps its key order, its space and the
      // final zero, which parsing and writing it again could lose.
      EXPECT_EQ(read->text, c.body);
    } else {
      ASSERT_FALSE(read.ok()) << c.body;
      EXPECT_EQ(read.error().rfind("zyt answered with something unreadable: ", 0), 0u) << read.error();
    }
  }
  http::Response cut;
  cut.status = 200;
  cut.body_error = "transfer closed";
  EXPECT_EQ(zyt::read_json_answer(cut).error(), "zyt answered with something unreadable: transfer closed");
}

TEST_F(Endpoint, TokenGoesOnlyToAListenerOfThisUser) {
  server_.set_route("GET /secret", {{"status", 200}});
  zyt::RuntimeCall call;
  call.route = "/secret";
  call.token = "the-token";
  call.timeout = std::chrono::milliseconds(2000);
  const std::string where = "127.0.0.1:" + std::to_string(server_.port());
  struct Case {
    std::string name;
    base::Result<std::vector<std::uint32_t>> owners;
    std::optional<std::string> refusal;
  };
  std::uint32_t me = port::current_user_id();
  // One foreign owner is enough to refuse, even beside our own, and so is not knowing: an empty
  // list or a failed look-up also keeps the token back. me + 1 serves as some user who is not us.
  std::vector<Case> cases = {
      {"ours", std::vector<std::uint32_t>{me}, std::nullopt},
      {"another user's", std::vector<std::uint32_t>{me + 1},
       "the listener on " + where + " belongs to another user; the zyt token was not sent"},
      {"ours beside another's", std::vector<std::uint32_t>{me, me + 1},
       "the listener on " + where + " belongs to another user; the zyt token was not sent"},
      {"none found", std::vector<std::uint32_t>{}, "no listener was found on " + where + "; the zyt token was not sent"},
      {"tables unreadable", base::fail("no tables"),
       "could not tell who listens on " + where + " (no tables); the zyt token was not sent"},
  };
  for (const auto& c : cases) {
    auto scripted = options();
    // Replaces the look-up in the system's socket tables. Capturing c by reference holds because
    // scripted ends with this pass of the loop.
    scripted.listener_owners = [&c](std::uint16_t) { return c.owners; };
    auto before = server_.requests().size();
    auto answer = zyt::call_runtime(call, scripted);
    if (!c.refusal) {
      ASSERT_TRUE(std::holds_alternative<http::Response>(answer)) << c.name;
      EXPECT_EQ(server_.requests().back()["headers"]["x-zyt-token"], "the-token");
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<zyt::RuntimeFailure>(answer)) << c.name;
    const auto& failure = std::get<zyt::RuntimeFailure>(answer);
    ASSERT_TRUE(std::holds_alternative<zyt::ForeignListener>(failure)) << c.name;
    EXPECT_EQ(zyt::describe_http_failure(failure, "pair", "pairing"), *c.refusal) << c.name;
    EXPECT_EQ(server_.requests().size(), before) << c.name << ": nothing reached the listener";
  }
  // Without a script the system's socket tables decide, and the stand-in is ours.
  EXPECT_TRUE(std::holds_alternative<http::Response>(zyt::call_runtime(call, options())));
}

TEST_F(Endpoint, ListenerOfAnotherUserNeverGetsTheToken) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to listen as another user";
  // A listener of "nobody" (a socket belongs to whoever made it) that tells whether any
  // byte reached it.
  port::SpawnRequest request;
  request.program = testing_peers::peer_python();
  // The group has to change before the user, since setgid needs the rights that setuid gives up.
  // Port 0 lets the system pick a free port, printed only once the socket listens. The verdict
  // line follows accept, so it comes only if the call connects; a closed connection or two silent
  // seconds then give NOTHING.
  request.arguments = {"-c",
                       "import os, socket\n"
                       "os.setgid(65534); os.setuid(65534)\n"
                       "s = socket.socket(); s.bind(('127.0.0.1', 0)); s.listen(4)\n"
                       "print(s.getsockname()[1], flush=True)\n"
                       "c, _ = s.accept(); c.settimeout(2)\n"
                       "try:\n  data = c.recv(65536)\nexcept OSError:\n  data = b''\n"
                       "print('GOT' if data else 'NOTHING', flush=True)\n"};
  request.standard_output = port::StreamTarget::pipe();
  auto started = port::spawn_process(request);
  ASSERT_TRUE(std::holds_alternative<port::Spawned>(started));
  auto& listener = std::get<port::Spawned>(started);
  // Reads byte by byte so that nothing past the line break is taken from the pipe, because the
  // same closure later reads the verdict. End of file ends the line too.
  auto read_line = [fd = listener.output->fd()] {
    std::string line;
    char c;
    while (::read(fd, &c, 1) == 1 && c != '\n') line.push_back(c);
    return line;
  };
  auto stranger = options();
  stranger.port = static_cast<std::uint16_t>(std::stoi(read_line()));
  zyt::RuntimeCall call;
  call.route = "/api/self/restart-status";
  call.token = "the-token";
  call.timeout = std::chrono::milliseconds(2000);
  auto answer = zyt::call_runtime(call, stranger);
  ASSERT_TRUE(std::holds_alternative<zyt::RuntimeFailure>(answer));
  EXPECT_TRUE(std::holds_alternative<zyt::ForeignListener>(std::get<zyt::RuntimeFailure>(answer)));
  EXPECT_EQ(read_line(), "NOTHING");
  (void)port::wait_exit(*listener.child);
}

}  // namespace
