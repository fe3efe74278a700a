/*
 * Sends real requests with http::send to a scripted local server and checks both ends of the
 * exchange. Each test gives a RuntimeStandIn a table keyed by method and path, whose entries set
 * the answer or a misbehaviour such as a delay, an early close or an endless body. The returned
 * result shows what the client made of it, and server.requests() shows what arrived. Two kinds of
 * failure are kept apart: a failed result means the caller has no status, while an answer with
 * body_error set has a status but an incomplete body.
 */
#include "http/client.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>

#include "peers/runtime_stand_in.h"

namespace {

using namespace std::chrono_literals;
using testing_peers::RuntimeStandIn;

// The method stays at the request's default, which the "GET ..." routes rely on. Tests of time
// limits replace the five seconds.
http::Request get(const RuntimeStandIn& server, const std::string& path) {
  http::Request request;
  request.url = server.base_url() + path;
  request.timeout = 5000ms;
  return request;
}

TEST(HttpClient, AnswersOfEveryStatusAreValues) {
  RuntimeStandIn server({{"GET /ok", {{"status", 200}, {"body", "fine"}, {"headers", {{"X-Answer", "yes"}}}}},
                         {"GET /missing", {{"status", 404}, {"body", "no such route"}}},
                         {"GET /broken", {{"status", 500}, {"body", "it broke"}}},
                         {"GET /moved", {{"status", 302}, {"headers", {{"Location", "/ok"}}}}}});
  struct Case {
    std::string path;
    int status;
    std::string body;
  };
  for (const Case& c : {Case{"/ok", 200, "fine"}, Case{"/missing", 404, "no such route"},
                        Case{"/broken", 500, "it broke"}, Case{"/moved", 302, ""}}) {
    // ok() says only that an answer arrived: 404 and 500 pass here just as 200 does, and the
    // caller has to look at the status.
    auto answer = http::send(get(server, c.path));
    ASSERT_TRUE(answer.ok()) << c.path << ": " << answer.error();
    EXPECT_EQ(answer->status, c.status) << c.path;
    EXPECT_EQ(answer->body, c.body) << c.path;
    EXPECT_FALSE(answer->body_error) << c.path;
  }
  auto ok = http::send(get(server, "/ok"));
  // The server sends the name as X-Answer, so finding it in lower case shows that the lookup
  // doesn't depend on the case sent.
  EXPECT_EQ(http::header_value(ok->headers, "x-answer"), "yes");
  // The redirect was not followed: /ok was asked for only by the two direct requests.
  int ok_requests = 0;
  // Each comparison adds 0 or 1. The loop and the direct request make 2; following /moved to /ok
  // would make 3.
  for (const auto& request : server.requests()) ok_requests += request["path"] == "/ok";
  EXPECT_EQ(ok_requests, 2);
}

TEST(HttpClient, SendsExactlyTheHeadersAndBodyGiven) {
  RuntimeStandIn server({{"POST /plain", {{"status", 202}}}, {"POST /json", {{"status", 200}}}});
  auto plain = get(server, "/plain");
  plain.method = "POST";
  plain.body = "{}";
  plain.headers = {{"X-Zyt-Token", "secret-token"}};
  ASSERT_TRUE(http::send(plain).ok());
  auto json = get(server, "/json");
  json.method = "POST";
  // Long enough that an HTTP library may want to announce the body with "Expect: 100-continue"
  // first; with a tiny body the check for that header below would prove little.
  json.body = std::string(2000, 'x');
  json.headers = {{"Content-Type", "application/json"}};
  ASSERT_TRUE(http::send(json).ok());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // Indexing by position works because each send returns before the next starts, so requests are
  // recorded in the order of the calls. Header names are looked up in lower case in the record.
  EXPECT_EQ(requests[0]["body"], "{}");
  EXPECT_EQ(requests[0]["headers"]["x-zyt-token"], "secret-token");
  // The body looks like JSON, yet no content type may be guessed for it: only the caller's headers
  // count.
  EXPECT_FALSE(requests[0]["headers"].contains("content-type"));
  EXPECT_EQ(requests[1]["headers"]["content-type"], "application/json");
  EXPECT_FALSE(requests[1]["headers"].contains("expect"));
  EXPECT_EQ(requests[1]["body"].get<std::string>().size(), 2000u);
}

// Nothing of the client's own goes out beside what HTTP needs: no content coding, agent,
// connection or language headers, whatever the HTTP library would add by default.
TEST(HttpClient, AddsNoHeadersOfItsOwn) {
  RuntimeStandIn server({{"GET /get", {{"status", 200}}}, {"POST /post", {{"status", 200}}}});
  auto plain_get = get(server, "/get");
  plain_get.headers = {{"Accept", "application/json"}};
  ASSERT_TRUE(http::send(plain_get).ok());
  auto post = get(server, "/post");
  post.method = "POST";
  post.headers = {{"X-Zyt-Token", "t"}};
  ASSERT_TRUE(http::send(post).ok());

  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  // One set per request, in sending order. Comparing whole sets fails on an extra header as well
  // as on an absent one.
  const std::vector<std::set<std::string>> expected = {{"accept", "host"}, {"content-length", "host", "x-zyt-token"}};
  for (std::size_t i = 0; i < requests.size(); ++i) {
    std::set<std::string> names;
    for (const auto& [name, value] : requests[i]["headers"].items()) names.insert(name);
    EXPECT_EQ(names, expected[i]) << requests[i].dump();
  }
  // A POST without a body still states its length, so the receiver needn't wait for one.
  EXPECT_EQ(requests[1]["headers"]["content-length"], "0");
}

// Worker threads send at the same time while the UI thread holds the default main
// context: a client that waited on that context, or queued work there, would stall.
TEST(HttpClient, RequestsFromSeveralThreadsRunSideBySideOffTheDefaultContext) {
  RuntimeStandIn server({{"GET /slow", {{"status", 200}, {"body", "late"}, {"delay_ms", 300}}},
                         {"GET /ok", {{"status", 200}, {"body", "fine"}}}});
  // This thread now owns the default context and doesn't iterate it, so work queued there would
  // stay undone and no worker could take the context over.
  ASSERT_TRUE(g_main_context_acquire(g_main_context_default()));
  std::vector<std::string> outcomes(4);
  std::mutex lock;
  std::condition_variable changed;
  std::size_t finished = 0;
  std::vector<std::thread> workers;
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    // The index is copied because the loop goes on changing it. The locals taken by reference
    // outlive the threads, which are joined before the test ends.
    workers.emplace_back([&, i] {
      // The request runs before the lock is taken; under the lock the workers would go one after
      // another.
      auto answer = http::send(get(server, i % 2 ? "/ok" : "/slow"));
      std::lock_guard<std::mutex> guard(lock);
      outcomes[i] = answer ? answer->body : "failed: " + answer.error();
      ++finished;
      changed.notify_all();
    });
  }
  {
    // A worker stuck on the default context would wait for it forever: let go in the end
    // so that the test fails instead of hanging.
    std::unique_lock<std::mutex> guard(lock);
    // EXPECT rather than ASSERT: returning from here would destroy threads not yet joined, which
    // ends the process. The predicate also covers workers that finished before the wait began.
    EXPECT_TRUE(changed.wait_for(guard, 60s, [&] { return finished == outcomes.size(); }));
  }
  // Asked while the context is still owned: the requests must have left no work on it.
  EXPECT_FALSE(g_main_context_pending(g_main_context_default()));
  g_main_context_release(g_main_context_default());
  for (auto& worker : workers) worker.join();
  // Each worker writes its own slot, so the order follows the index (even slow, odd quick) and not
  // who finished first.
  EXPECT_EQ(outcomes, (std::vector<std::string>{"late", "fine", "late", "fine"}));
}

TEST(HttpClient, RequestsWithoutAnAnswerFailWithTheReason) {
  RuntimeStandIn server({{"GET /slow", {{"delay_ms", 3000}}}, {"GET /hang-up", {{"close", true}}}});
  auto slow = get(server, "/slow");
  // The server holds its answer for 3000 ms, so the limit of 150 ms runs out well before it.
  slow.timeout = 150ms;
  auto timed_out = http::send(slow);
  ASSERT_FALSE(timed_out.ok());
  EXPECT_NE(timed_out.error().find("timed out"), std::string::npos) << timed_out.error();

  auto hung_up = http::send(get(server, "/hang-up"));
  EXPECT_FALSE(hung_up.ok());
  EXPECT_FALSE(hung_up.error().empty());

  http::Request refused;
  refused.url = "http://127.0.0.1:" + std::to_string(testing_peers::unused_port()) + "/api/health";
  refused.timeout = 2000ms;
  auto nobody = http::send(refused);
  ASSERT_FALSE(nobody.ok());
  // The first letter is left out so that "Connect" and "connect" both match.
  EXPECT_NE(nobody.error().find("onnect"), std::string::npos) << nobody.error();
}

TEST(HttpClient, BodyCutShortKeepsTheStatus) {
  RuntimeStandIn server(base::Json::object({{"GET /partial", {{"status", 200}, {"body", "{\"a\":"}, {"partial", true}}}}));
  auto answer = http::send(get(server, "/partial"));
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer->status, 200);
  // The status came before the body broke off, so the result stays ok and only body_error tells
  // that the JSON is incomplete.
  EXPECT_TRUE(answer->body_error);
}

TEST(HttpClient, CheckBeforeSendingSeesTheConnectionAndCanStopTheRequest) {
  RuntimeStandIn server(base::Json::object({{"GET /ok", {{"status", 200}}}}));
  auto request = get(server, "/ok");
  http::Connection seen;
  // The text of a failure returned here becomes the error of send unchanged, as the comparison
  // below shows.
  request.before_sending = [&](const http::Connection& connection) -> base::Result<void> {
    seen = connection;
    return base::fail("not this listener");
  };
  auto refused = http::send(request);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "not this listener");
  // Real ports and the peer's address show that the check runs on a connection already made,
  // though the server has recorded no request.
  EXPECT_EQ(seen.remote_port, server.port());
  EXPECT_EQ(seen.remote_ip, "127.0.0.1");
  EXPECT_NE(seen.local_port, 0);
  EXPECT_TRUE(server.requests().empty());

  // The same request object can be sent again after a refusal, with another check in place.
  request.before_sending = [](const http::Connection&) -> base::Result<void> { return base::ok(); };
  auto allowed = http::send(request);
  ASSERT_TRUE(allowed.ok()) << allowed.error();
  EXPECT_EQ(allowed->status, 200);
}

// A listener that never stops talking costs a bounded amount of memory and time: the
// body kept stops at the request's limit, a caller that wants the status reads no body,
// and a slow drip ends at the time-out.
TEST(HttpClient, AnswerBodiesStopAtTheLimitAndTheTimeOut) {
  const std::string chunk = testing_peers::hostile_chunk(64 * 1024);
  RuntimeStandIn server(base::Json::object({
      {"GET /endless", {{"status", 200}, {"body", chunk}, {"endless", true}}},
      {"GET /huge-error", {{"status", 500}, {"body", chunk}, {"repeat", 20000}}},
      {"GET /drip", {{"status", 200}, {"body", "{\"a\":1}"}, {"drip_ms", 40}, {"endless", true}}},
      {"GET /small", {{"status", 200}, {"body", "fine"}}},
  }));
  // A peak can only rise, so comparing it again after the loop covers all the cases together.
  // 20000 pieces of 64 KiB alone come to about 1.3 GB, against 48 MiB of growth allowed.
  const std::size_t peak_before = testing_peers::peak_resident_bytes();
  struct Case {
    std::string path;
    std::size_t limit;
    std::chrono::milliseconds timeout;
    int status;
    std::size_t body_size;
    // nullopt demands that there is no error. An empty text demands an error but accepts any
    // wording, since every text begins with it.
    std::optional<std::string> body_error;  // a beginning of the text
  };
  // Limit 0 means that no body is wanted, so even the endless one ends without an error. "fine"
  // with limit 4 fills the limit exactly and is no error either; only a body that goes beyond it
  // is.
  for (const Case& c : {
           Case{"/endless", http::kDefaultBodyLimit, 5000ms, 200, http::kDefaultBodyLimit,
                "the answer's body is larger than 1048576 bytes"},
           Case{"/endless", 0, 5000ms, 200, 0, std::nullopt},
           Case{"/huge-error", 4096, 5000ms, 500, 4096, "the answer's body is larger than 4096 bytes"},
           Case{"/drip", http::kDefaultBodyLimit, 300ms, 200, 0, ""},
           Case{"/drip", 0, 300ms, 200, 0, std::nullopt},
           Case{"/small", 0, 5000ms, 200, 0, std::nullopt},
           Case{"/small", 4, 5000ms, 200, 4, std::nullopt},
       }) {
    SCOPED_TRACE(c.path + " limit " + std::to_string(c.limit));
    auto request = get(server, c.path);
    request.body_limit = c.limit;
    request.timeout = c.timeout;
    auto started = std::chrono::steady_clock::now();
    auto answer = http::send(request);
    auto took = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(answer->status, c.status);
    // How much of the drip arrives before the time-out varies, so only the upper bound below
    // applies to it.
    if (c.path != "/drip") EXPECT_EQ(answer->body.size(), c.body_size);
    EXPECT_LE(answer->body.size(), std::max<std::size_t>(c.limit, 1));
    ASSERT_EQ(answer->body_error.has_value(), c.body_error.has_value()) << answer->body_error.value_or("");
    // rfind with position 0 can match only at the start, which makes this a prefix test.
    if (c.body_error) EXPECT_EQ(answer->body_error->rfind(*c.body_error, 0), 0u) << *answer->body_error;
    // Generous for a busy machine, far below what an unbounded read would take.
    EXPECT_LT(took, c.timeout + 3000ms);
  }
  EXPECT_LT(testing_peers::peak_resident_bytes(), peak_before + 48 * 1024 * 1024);
}

TEST(HttpClient, HeaderWithALineBreakIsNeverSent) {
  RuntimeStandIn server(base::Json::object({{"GET /ok", {{"status", 200}}}}));
  // The last value is given its length because a plain literal would end at the zero byte. A line
  // break inside a value would let the receiver read the rest as a header of its own, here
  // X-Injected.
  for (const std::string& value : {std::string("abc\r\nX-Injected: yes"), std::string("abc\n"), std::string("a\0b", 3)}) {
    auto request = get(server, "/ok");
    request.headers = {{"X-Zyt-Token", value}};
    auto refused = http::send(request);
    ASSERT_FALSE(refused.ok());
    EXPECT_EQ(refused.error(), "a request header holds a line break; nothing was sent");
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST(HttpClient, BodyCanBeTakenPieceByPiece) {
  RuntimeStandIn server(base::Json::object({{"GET /big", {{"body", std::string(100000, 'z')}}}}));
  auto request = get(server, "/big");
  std::size_t received = 0;
  // With on_body set the pieces go to the caller and answer->body stays empty. Sizes are summed
  // because the division into pieces isn't fixed.
  request.on_body = [&](std::string_view piece) {
    received += piece.size();
    return true;
  };
  auto answer = http::send(request);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(received, 100000u);
  EXPECT_TRUE(answer->body.empty());

  // Returning false ends the transfer, but the answer is kept and body_error names the reason.
  request.on_body = [](std::string_view) { return false; };
  auto stopped = http::send(request);
  ASSERT_TRUE(stopped.ok());
  EXPECT_EQ(stopped->body_error, "the reader stopped the transfer");
}

}  // namespace
