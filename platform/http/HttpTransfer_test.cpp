#include "platform/http/HttpTransfer.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <limits>
#include <map>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/clock/ManualClock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/http/HttpSession.h"
#include "platform/http/TrustAnchors.h"
#include "platform/http/testing/HttpsTestServer.h"
#include "platform/reactor/Reactor.h"
#include "platform/syslog/Syslog.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace plat {
namespace {

using plat::testing::eventually;

struct Record {
  std::mutex mutex;
  std::vector<std::string> events;
  long status = 0;
  std::vector<HttpHeaderField> fields;
  uint64_t bytes = 0;
  size_t largestChunk = 0;
  bool bytesMatchPattern = true;
  std::optional<HttpCompletion> completion;
  int completions = 0;
  std::string text;  // the body's first 4 KiB
  std::vector<HttpAuthChallenge> challenges;

  bool done() {
    std::lock_guard<std::mutex> lock(mutex);
    return completions > 0;
  }
};

// The same pattern the test server writes.
bool matchesPattern(std::string_view chunk, uint64_t offset) {
  for (size_t i = 0; i < chunk.size(); ++i) {
    if (static_cast<uint8_t>(chunk[i]) != static_cast<uint8_t>((offset + i) % 256)) return false;
  }
  return true;
}

class HttpTransferTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    local_ = new plat::testing::LocalHttpsServer();
    certs_ = &local_->certs;
    server_ = &local_->server;
  }
  static void TearDownTestSuite() { delete local_; }
  void SetUp() override {
    plat::testing::installTrustAnchors(certs_->ca());
  }

  // Queued into the owner's queue, or (inPlace_) run at once on the
  // reactor's thread while the idle queue is held.
  HttpExecutor executor() {
    if (inPlace_) return [q = queue_](std::function<void()> f) { q->runHereOrAsync(std::move(f)); };
    return [q = queue_](std::function<void()> f) { q->async(std::move(f)); };
  }

  std::unique_ptr<HttpTransfer> start(HttpRequestSpec spec, const std::shared_ptr<Record>& r,
                                      std::shared_ptr<HttpSession> session = HttpSession::shared(),
                                      std::function<void(const HttpAuthChallenge&)> onChallenge = {}) {
    HttpTransferEvents events;
    if (onChallenge) {
      events.onChallenge = [r, onChallenge](const HttpAuthChallenge& c) {
        {
          std::lock_guard<std::mutex> lock(r->mutex);
          r->events.push_back("challenge");
          r->challenges.push_back(c);
        }
        onChallenge(c);
      };
    }
    events.onConnected = [r] {
      std::lock_guard<std::mutex> lock(r->mutex);
      r->events.push_back("connected");
    };
    events.onHead = [r](const HttpResponseHead& head) {
      std::lock_guard<std::mutex> lock(r->mutex);
      r->events.push_back("head");
      r->status = head.status;
      r->fields = head.fields;
    };
    events.onData = [r](std::string_view chunk) {
      std::lock_guard<std::mutex> lock(r->mutex);
      if (r->events.empty() || r->events.back() != "data") r->events.push_back("data");
      r->bytesMatchPattern = r->bytesMatchPattern && matchesPattern(chunk, r->bytes);
      r->bytes += chunk.size();
      if (r->text.size() < 4096) r->text.append(chunk.substr(0, 4096 - r->text.size()));
      r->largestChunk = std::max(r->largestChunk, chunk.size());
    };
    events.onComplete = [r](const HttpCompletion& c) {
      std::lock_guard<std::mutex> lock(r->mutex);
      r->events.push_back("complete");
      r->completion = c;
      ++r->completions;
    };
    auto t = HttpTransfer::start(session, std::move(spec), executor(), std::move(events));
    EXPECT_TRUE(t.ok()) << t.status().toString();
    return t.ok() ? std::move(t).value() : nullptr;
  }

  static plat::testing::LocalHttpsServer* local_;
  static plat::testing::TestCertificates* certs_;
  static plat::testing::HttpsTestServer* server_;
  plat::testing::ScopedPlatformRoot root_;
  std::shared_ptr<SerialQueue> queue_ = SerialQueue::create("HttpTransferTest");
  bool inPlace_ = false;
};

plat::testing::LocalHttpsServer* HttpTransferTest::local_ = nullptr;
plat::testing::TestCertificates* HttpTransferTest::certs_ = nullptr;
plat::testing::HttpsTestServer* HttpTransferTest::server_ = nullptr;

TEST_F(HttpTransferTest, ServerBehavioursGiveTheirEventsAndOneCompletion) {
  struct Case {
    std::string path;
    bool follow;
    long status;        // 0: no head expected
    uint64_t bytes;
    int curlCode;
    std::vector<std::string> events;
  };
  const std::vector<Case> cases = {
      {"/ok?size=300000", false, 200, 300000, 0, {"connected", "head", "data", "complete"}},
      {"/empty", false, 200, 0, 0, {"connected", "head", "complete"}},
      {"/status/204", false, 204, 0, 0, {"connected", "head", "complete"}},
      {"/status/206", false, 206, 11, 0, {"connected", "head", "data", "complete"}},
      {"/status/404", false, 404, 11, 0, {"connected", "head", "data", "complete"}},
      {"/status/500", false, 500, 11, 0, {"connected", "head", "data", "complete"}},
      {"/redirect/3", true, 200, 5, 0, {"connected", "head", "data", "complete"}},
      {"/loop", true, 0, 0, 47, {"connected", "complete"}},
      {"/short", false, 200, 10, 18, {"connected", "head", "data", "complete"}},
      {"/noclen", false, 200, 0, 0, {"connected", "head", "complete"}},
      {"/trailers", false, 200, 5, 0, {"connected", "head", "data", "complete"}},
  };
  auto text = [](const std::vector<HttpHeaderField>& fields) {
    std::string out;
    for (const HttpHeaderField& f : fields) out += f.name + ": " + f.value + "\n";
    return out;
  };
  for (const Case& c : cases) for (bool inPlace : {false, true}) {
    SCOPED_TRACE(c.path + (inPlace ? " in place" : " queued"));
    inPlace_ = inPlace;
    auto r = std::make_shared<Record>();
    HttpRequestSpec spec;
    spec.url = server_->url(c.path);
    spec.followRedirects = c.follow;
    auto t = start(spec, r);
    ASSERT_TRUE(eventually([&] { return r->done(); }));
    queue_->sync([] {});
    std::lock_guard<std::mutex> lock(r->mutex);
    EXPECT_EQ(r->completions, 1);
    EXPECT_EQ(r->completion->curlCode, c.curlCode) << r->completion->status.toString();
    EXPECT_EQ(r->events, c.events);
    if (c.status != 0) {
      EXPECT_EQ(r->status, c.status);
    }
    EXPECT_EQ(r->bytes, c.bytes);
    EXPECT_LE(r->largestChunk, HttpTransfer::kMaxChunk);
    if (c.curlCode == 0) {
      ASSERT_TRUE(r->completion->head.has_value());
      EXPECT_EQ(r->completion->head->status, c.status);
      // The owner's head and the completion's are the same response's.
      EXPECT_EQ(text(r->fields), text(r->completion->head->fields));
      EXPECT_NE(text(r->fields), "");
    } else {
      EXPECT_FALSE(r->completion->head.has_value());
    }
    if (c.path == "/redirect/3") {
      EXPECT_EQ(r->completion->head->field("X-Final-Field").value_or(""), "reached");
      EXPECT_EQ(r->completion->head->url, server_->url("/redirect/0"));
    }
    if (c.path.rfind("/ok", 0) == 0) {
      EXPECT_TRUE(r->bytesMatchPattern);
    }
    if (c.path == "/trailers") {
      // Trailers are no part of the head: they neither replace nor add fields.
      EXPECT_EQ(r->completion->head->field("X-Tail").value_or(""), "head");
      EXPECT_FALSE(r->completion->head->field("X-Extra").has_value());
    }
  }
}

// Servers that answer in legal but unusual shapes, or break the framing:
// the owner gets the final response's status and fields only (never an
// interim response's), the body as framed, or a clean failure; the next
// request on the session gets its own answer.
TEST_F(HttpTransferTest, UnusualResponsesGiveTheFinalAnswerOrACleanFailure) {
  struct Case {
    std::string path;
    const char* method;
    int curlCode;
    // Null: not checked (a reset may drop bytes the client had not read yet).
    const char* body;
    // "Name=value" for a field the final head has (its first of that name),
    // "Name" alone for one it must not have.
    std::vector<std::string> fields;
  };
  const std::string port = std::to_string(server_->port());
  const std::vector<Case> cases = {
      {"/raw/continue", "POST", 0, "final", {"Content-Type=text/plain"}},
      {"/raw/early-hints", "GET", 0, "final", {"Content-Type=text/plain", "Content-Length=5", "Link", "X-Hint"}},
      {"/raw/interims", "POST", 0, "final", {"Content-Length=5", "Link", "X-Hint"}},
      {"/raw/repeated", "GET", 0, "final", {"Content-Type=text/plain", "Set-Cookie=a=1"}},
      {"/raw/folded", "GET", 0, "final", {"X-Folded=one two three", "X-After=yes"}},
      {"/raw/empty-values", "GET", 0, "final", {"X-Empty=", "X-Blank="}},
      {"/raw/odd-case", "GET", 0, "final", {"X-Odd-Name=v"}},
      {"/raw/non-ascii", "GET", 0, "final", {"X-Utf8=caf\xc3\xa9", "X-Latin1=caf\xe9"}},
      {"/raw/nul", "GET", CURLE_WEIRD_SERVER_REPLY, "", {}},
      {"/raw/http10-close", "GET", 0, "final body to the close", {"X-Old=yes"}},
      {"/raw/http10-keepalive", "GET", 0, "final", {}},
      {"/raw/length-and-chunked", "GET", 0, "final", {}},
      {"/raw/chunk-extensions", "GET", 0, "final", {"X-Head=head", "X-T"}},
      {"/raw/trailer-status-line", "GET", CURLE_BAD_FUNCTION_ARGUMENT, "final", {}},
      {"/raw/chunk-size-short", "GET", CURLE_PARTIAL_FILE, "final\r\n0\r\n\r\n", {}},
      {"/raw/longer-than-length", "GET", 0, "final", {}},
      {"/raw/close-silently", "POST", 0, "final", {}},
      {"/raw/reset-in-head", "GET", CURLE_RECV_ERROR, "", {}},
      {"/raw/reset-in-body", "GET", CURLE_RECV_ERROR, nullptr, {}},
      // A followed 307 or 308 keeps the method and body; a relative Location
      // resolves against the URL that answered; only http and https are followed.
      {"/to?code=307&location=echo%3Frel", "POST", 0, "\"method\": \"POST\", \"path\": \"/echo?rel\"", {}},
      {"/to?code=308&location=%2Fecho", "POST", 0, "\"body\": \"616263\"", {}},
      {"/to?code=302&location=ftp%3A%2F%2F127.0.0.1%2Fx", "GET", CURLE_UNSUPPORTED_PROTOCOL, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    auto session = HttpSession::create({.maxIdleSeconds = 30});
    auto r = std::make_shared<Record>();
    HttpRequestSpec spec;
    spec.url = server_->url(c.path);
    spec.method = c.method;
    if (spec.method == "POST") spec.body = "abc";
    spec.followRedirects = true;
    auto t = start(spec, r, session);
    ASSERT_TRUE(eventually([&] { return r->done(); }));
    queue_->sync([] {});
    {
      std::lock_guard<std::mutex> lock(r->mutex);
      EXPECT_EQ(r->completion->curlCode, c.curlCode) << r->completion->status.toString();
      if (c.body != nullptr && c.path.rfind("/to", 0) == 0) {
        EXPECT_NE(r->text.find(c.body), std::string::npos) << r->text;
      } else if (c.body != nullptr) {
        EXPECT_EQ(r->text, c.body);
      }
      if (c.curlCode == 0) {
        ASSERT_TRUE(r->completion->head.has_value());
        EXPECT_EQ(r->completion->head->status, 200);
        EXPECT_EQ(r->status, 200);
        for (const std::string& f : c.fields) {
          const size_t eq = f.find('=');
          const std::optional<std::string> got = r->completion->head->field(f.substr(0, eq));
          if (eq == std::string::npos) {
            EXPECT_FALSE(got.has_value()) << f << ": " << got.value_or("");
          } else {
            EXPECT_EQ(got.value_or("(none)"), f.substr(eq + 1)) << f;
          }
          EXPECT_EQ(findHttpHeaderField(r->fields, f.substr(0, eq)), got) << f;
        }
      }
    }
    auto next = std::make_shared<Record>();
    HttpRequestSpec plain;
    plain.url = server_->url("/ok?size=10");
    auto t2 = start(plain, next, session);
    ASSERT_TRUE(eventually([&] { return next->done(); }));
    std::lock_guard<std::mutex> lock(next->mutex);
    EXPECT_EQ(next->completion->curlCode, 0);
    EXPECT_EQ(next->bytes, 10u);
    EXPECT_TRUE(next->bytesMatchPattern);
  }
}

// A server that sends more than its response (a second answer, here) leaves
// those bytes on the kept-alive connection: the next request goes on a new
// connection instead of taking them for its answer.
TEST_F(HttpTransferTest, BytesLeftOnAnIdleConnectionAreNeverTheNextAnswer) {
  auto statsSession = HttpSession::create({});
  auto answeredTwice = [&] {
    auto r = std::make_shared<Record>();
    HttpRequestSpec spec;
    spec.url = server_->url("/stats");
    auto t = start(spec, r, statsSession);
    EXPECT_TRUE(eventually([&] { return r->done(); }));
    std::lock_guard<std::mutex> lock(r->mutex);
    const size_t at = r->text.find("\"answered_twice\": ");
    return at == std::string::npos ? -1 : std::atoi(r->text.c_str() + at + 18);
  };
  for (const char* method : {"GET", "POST"}) {
    SCOPED_TRACE(method);
    auto session = HttpSession::create({.maxIdleSeconds = 30});
    const int before = answeredTwice();
    auto first = std::make_shared<Record>();
    HttpRequestSpec spec;
    spec.url = server_->url("/raw/answer-twice");
    auto t = start(spec, first, session);
    ASSERT_TRUE(eventually([&] { return first->done(); }));
    EXPECT_EQ(first->text, "final");
    // The second answer has been written to the idle connection.
    ASSERT_TRUE(eventually([&] { return answeredTwice() == before + 1; }));
    auto next = std::make_shared<Record>();
    HttpRequestSpec echo;
    echo.url = server_->url("/echo");
    echo.method = method;
    if (echo.method == "POST") echo.body = "abc";
    auto t2 = start(echo, next, session);
    ASSERT_TRUE(eventually([&] { return next->done(); }));
    queue_->sync([] {});
    std::lock_guard<std::mutex> lock(next->mutex);
    EXPECT_EQ(next->completion->curlCode, 0) << next->completion->status.toString();
    EXPECT_NE(next->text.find(std::string("\"method\": \"") + method + "\""), std::string::npos) << next->text;
    EXPECT_EQ(next->events, (std::vector<std::string>{"connected", "head", "data", "complete"}));
    EXPECT_EQ(session->connectionsOpened(), 2);
  }
}

TEST_F(HttpTransferTest, CancelEndsEventsAndTheOwnTimeOutEndsAStall) {
  auto r = std::make_shared<Record>();
  HttpRequestSpec spec;
  spec.url = server_->url("/stall");
  auto t = start(spec, r);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(r->mutex);
    return r->bytes == 10;
  }));
  queue_->sync([&] { t->cancel(); });
  queue_->sync([] {});
  EXPECT_EQ(r->completions, 0);

  // The time-out waits on plat::Clock: it has not fired before the clock
  // reaches it, whatever time the stall takes.
  ManualClock clock;
  auto timed = std::make_shared<Record>();
  spec.timeoutSeconds = 20;
  auto t2 = start(spec, timed);
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(timed->mutex);
    return timed->bytes == 10;
  }));
  clock.advance(19.9);
  queue_->sync([] {});
  EXPECT_FALSE(timed->done());
  clock.advance(0.1);
  ASSERT_TRUE(eventually([&] { return timed->done(); }));
  EXPECT_EQ(timed->completion->curlCode, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(timed->completion->status.code(), StatusCode::kDeadlineExceeded);
  EXPECT_EQ(timed->completions, 1);

  // Cancelled before its time-out: the clock passing it brings nothing.
  auto quiet = std::make_shared<Record>();
  auto t3 = start(spec, quiet);
  queue_->sync([&] { t3->cancel(); });
  clock.advance(30);
  queue_->sync([] {});
  EXPECT_EQ(quiet->completions, 0);
}

// An ended transfer leaves its time-out armed on the easy handle it gives
// back; the next transfer on that handle keeps its own time-out exactly
// (earlier or later than the one left armed, or none).
TEST_F(HttpTransferTest, ATimeOutLeftArmedByAnEndedTransferLeavesTheNextOneItsOwn) {
  ManualClock clock;
  auto session = HttpSession::create({.maxIdleSeconds = 300});
  struct Started {
    std::unique_ptr<HttpTransfer> transfer;
    std::shared_ptr<Record> record;
  };
  // "/ok" is awaited to its end, "/stall" to its first bytes.
  auto run = [&](const char* path, double timeoutSeconds) {
    Started s{nullptr, std::make_shared<Record>()};
    HttpRequestSpec spec;
    spec.url = server_->url(path);
    spec.timeoutSeconds = timeoutSeconds;
    s.transfer = start(spec, s.record, session);
    const bool stall = std::string_view(path) == "/stall";
    EXPECT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> lock(s.record->mutex);
      return stall ? s.record->bytes == 10 : s.record->completions > 0;
    }));
    if (!stall) {
      EXPECT_EQ(s.record->completion->curlCode, 0);
    }
    return s;
  };
  auto expectTimedOutAt = [&](const std::shared_ptr<Record>& r, double seconds) {
    clock.advance(seconds - 0.1);
    queue_->sync([] {});
    EXPECT_FALSE(r->done());
    clock.advance(0.1);
    ASSERT_TRUE(eventually([&] { return r->done(); }));
    EXPECT_EQ(r->completion->curlCode, CURLE_OPERATION_TIMEDOUT);
    EXPECT_EQ(r->completions, 1);
  };

  // A shorter time-out than the one left armed fires on time.
  Started a = run("/ok", 60);
  Started b = run("/stall", 10);
  expectTimedOutAt(b.record, 10);

  // A longer one is not ended by the one left armed (it fires first).
  Started c = run("/ok", 5);
  Started d = run("/stall", 20);
  expectTimedOutAt(d.record, 20);

  // No time-out: the ones left armed pass and end nothing; the ended
  // transfers they belonged to get no second completion.
  Started e = run("/ok", 30);
  Started f = run("/stall", 0);
  clock.advance(120);
  queue_->sync([] {});
  EXPECT_FALSE(f.record->done());
  queue_->sync([&] { f.transfer->cancel(); });
  for (const Started* s : {&a, &c, &e}) EXPECT_EQ(s->record->completions, 1);
}

// A time-out beyond any horizon, or infinite, is none: it neither ends the
// exchange at once nor ever.
TEST_F(HttpTransferTest, ATimeOutBeyondAnyHorizonIsNone) {
  ManualClock clock;
  for (double seconds : {1e12, 1e300, std::numeric_limits<double>::infinity()}) {
    SCOPED_TRACE(seconds);
    auto r = std::make_shared<Record>();
    HttpRequestSpec spec;
    spec.url = server_->url("/stall");
    spec.timeoutSeconds = seconds;
    auto t = start(spec, r);
    ASSERT_TRUE(eventually([&] {
      std::lock_guard<std::mutex> lock(r->mutex);
      return r->bytes == 10 || r->completions > 0;
    }));
    clock.advance(365.0 * 24 * 3600);
    queue_->sync([] {});
    EXPECT_FALSE(r->done());
    queue_->sync([&] { t->cancel(); });
  }
}

TEST_F(HttpTransferTest, AuthenticationChallengesAreAnsweredByTheOwner) {
  enum Answer { kRight, kWrong, kContinue, kReject, kDefault, kCancel, kNone };
  struct Case {
    const char* name;
    std::string query;
    std::vector<Answer> answers;  // one per challenge, in turn
    std::vector<std::string> events;  // a connection is made once, whatever is asked
    long status;
    std::string text;
  };
  const std::vector<Case> cases = {
      {"the right credential", "", {kRight}, {"connected", "challenge", "head", "data", "complete"}, 200, "welcome"},
      {"a wrong one, asked again", "", {kWrong, kRight}, {"connected", "challenge", "challenge", "head", "data", "complete"}, 200,
       "welcome"},
      {"without a credential", "", {kContinue}, {"connected", "challenge", "head", "data", "complete"}, 401, "who are you"},
      {"rejected", "", {kReject}, {"connected", "challenge", "head", "data", "complete"}, 401, "who are you"},
      {"default handling", "", {kDefault}, {"connected", "challenge", "head", "data", "complete"}, 401, "who are you"},
      {"cancelled", "", {kCancel}, {"connected", "challenge", "complete"}, 0, ""},
      {"a proxy's", "&proxy=1", {kContinue}, {"connected", "challenge", "head", "data", "complete"}, 407, "who are you"},
      {"nobody asked", "", {kNone}, {"connected", "head", "data", "complete"}, 401, "who are you"},
  };
  // An owner that keeps no response fields is asked alike (a challenge's
  // fields are kept), and its other heads carry none.
  for (const bool keepFields : {true, false})
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (keepFields ? "" : ", no fields kept"));
    auto r = std::make_shared<Record>();
    HttpRequestSpec spec;
    spec.url = server_->url("/auth?user=ann&password=s3cret" + c.query);
    spec.keepResponseFields = keepFields;
    auto turn = std::make_shared<size_t>(0);
    std::function<void(const HttpAuthChallenge&)> answer;
    if (c.answers[0] != kNone) {
      answer = [&c, turn](const HttpAuthChallenge& challenge) {
        switch (c.answers[std::min((*turn)++, c.answers.size() - 1)]) {
          case kRight: challenge.sender->useCredential({"ann", "s3cret"}); break;
          case kWrong: challenge.sender->useCredential({"ann", "guess"}); break;
          case kContinue: challenge.sender->continueWithoutCredential(); break;
          case kReject: challenge.sender->rejectProtectionSpaceAndContinue(); break;
          case kDefault: challenge.sender->performDefaultHandling(); break;
          case kCancel: challenge.sender->cancelAuthenticationChallenge(); break;
          case kNone: break;
        }
        challenge.sender->useCredential({"late", "late"});  // a second answer does nothing
      };
    }
    auto t = start(spec, r, HttpSession::shared(), answer);
    ASSERT_TRUE(eventually([&] { return r->done(); }));
    queue_->sync([] {});
    std::lock_guard<std::mutex> lock(r->mutex);
    EXPECT_EQ(r->events, c.events);
    EXPECT_EQ(r->completions, 1);
    EXPECT_EQ(r->text, c.text);
    if (c.status != 0) {
      EXPECT_TRUE(r->completion->status.ok()) << r->completion->status.toString();
      EXPECT_EQ(r->status, c.status);
      ASSERT_TRUE(r->completion->head);
      EXPECT_EQ(r->completion->head->status, c.status);
      const bool fieldsKept = keepFields || c.status != 200;
      EXPECT_EQ(!r->fields.empty(), fieldsKept);
      EXPECT_EQ(!r->completion->head->fields.empty(), fieldsKept);
    } else {
      EXPECT_EQ(r->completion->status.code(), StatusCode::kCancelled);
      EXPECT_EQ(r->completion->errorDomain, kErrorDomainUrl);
      EXPECT_EQ(r->completion->errorCode, kErrorUserCancelledAuthentication);
    }
    for (size_t i = 0; i < r->challenges.size(); ++i) {
      const HttpAuthChallenge& asked = r->challenges[i];
      EXPECT_EQ(asked.authenticationMethod, HttpAuthChallenge::kMethodHttpBasic);
      EXPECT_EQ(asked.proxy, !c.query.empty());
      EXPECT_EQ(asked.realm, c.query.empty() ? "gx test" : "gx proxy");
      EXPECT_EQ(asked.host, "127.0.0.1");
      EXPECT_EQ(asked.response.status, c.query.empty() ? 401 : 407);
      EXPECT_EQ(asked.previousFailureCount, i);
    }
  }

  // A challenge nobody answers ends at the request's time-out.
  ManualClock clock;
  auto r = std::make_shared<Record>();
  HttpRequestSpec spec;
  spec.url = server_->url("/auth?user=ann&password=s3cret");
  spec.timeoutSeconds = 30;
  auto t = start(spec, r, HttpSession::shared(), [](const HttpAuthChallenge&) {});
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(r->mutex);
    return !r->challenges.empty();
  }));
  clock.advance(30);
  ASSERT_TRUE(eventually([&] { return r->done(); }));
  EXPECT_EQ(r->completion->curlCode, CURLE_OPERATION_TIMEDOUT);
  EXPECT_EQ(r->events, (std::vector<std::string>{"connected", "challenge", "complete"}));
}

TEST_F(HttpTransferTest, SlowOwnerPausesTheTransferAndGetsEveryByte) {
  auto r = std::make_shared<Record>();
  HttpRequestSpec spec;
  spec.url = server_->url("/ok?size=8000000");
  // The owner's queue is blocked until the body is well on its way: the
  // transfer must stop reading instead of queueing the whole body.
  std::promise<void> release;
  std::shared_future<void> gate = release.get_future().share();
  queue_->async([gate] { gate.wait(); });
  auto t = start(spec, r);
  std::this_thread::yield();
  release.set_value();
  ASSERT_TRUE(eventually([&] { return r->done(); }));
  EXPECT_EQ(r->completion->curlCode, 0);
  EXPECT_EQ(r->bytes, 8000000u);
  EXPECT_TRUE(r->bytesMatchPattern);
}

TEST_F(HttpTransferTest, RequestsOnASessionShareOneConnection) {
  auto session = HttpSession::create({.maxIdleSeconds = 30});
  for (int i = 0; i < 3; ++i) {
    auto r = std::make_shared<Record>();
    HttpRequestSpec spec;
    spec.method = "POST";
    spec.url = server_->url("/echo");
    spec.body = "abc";
    auto t = start(spec, r, session);
    ASSERT_TRUE(eventually([&] { return r->done(); }));
    EXPECT_EQ(r->completion->curlCode, 0);
  }
  EXPECT_EQ(session->connectionsOpened(), 1);
}

// A host name in Unicode reaches its server by its ASCII form, written in a
// request or in a Location the transfer follows; the process itself keeps
// the C locale.
TEST_F(HttpTransferTest, AUnicodeHostNameReachesItsServer) {
  plat::testing::HttpsTestServer named(certs_->server("DNS:xn--bcher-kva.localhost"));
  const std::string port = std::to_string(named.port());
  const std::string direct = "https://b\xC3\xBC" "cher.localhost:" + port + "/echo";
  const std::string followed =
      server_->url("/to?location=https%3A%2F%2Fb%C3%BC" "cher.localhost%3A" + port + "%2Fecho");
  for (const std::string& url : {direct, followed}) {
    auto r = std::make_shared<Record>();
    HttpRequestSpec spec;
    spec.url = url;
    spec.followRedirects = true;
    auto t = start(spec, r);
    ASSERT_TRUE(eventually([&] { return r->done(); })) << url;
    EXPECT_EQ(r->completion->curlCode, 0) << url;
    EXPECT_EQ(r->status, 200) << url;
    EXPECT_NE(r->text.find("\"xn--bcher-kva.localhost:" + port + "\""), std::string::npos) << r->text;
  }
}

// Sequential transfers of a session reuse one easy handle; whatever the last
// one set that a plain GET does not (a body, a method, a credential) is gone.
TEST_F(HttpTransferTest, APlainRequestAfterAnyOtherCarriesNothingOfIt) {
  struct Case {
    const char* name;
    std::string method;
    std::string path;
    std::optional<std::string> body;
    bool answerWithCredential;
    long status;
    const char* echoed = "";  // what the server saw, where the case checks it
  };
  const std::vector<Case> cases = {
      {"a POST with a body", "POST", "/echo", "abc", false, 200, "[\"Content-Length\", \"3\"]"},
      {"a POST without a body", "POST", "/echo", std::nullopt, false, 200, "[\"Content-Length\", \"0\"]"},
      {"a GET with a body", "GET", "/echo", "abc", false, 200},
      {"HEAD", "HEAD", "/ok", std::nullopt, false, 501},
      {"another method", "DELETE", "/echo", std::nullopt, false, 501},
      {"a credential", "GET", "/auth?user=ann&password=s3cret", std::nullopt, true, 200},
  };
  auto session = HttpSession::create({});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = std::make_shared<Record>();
    HttpRequestSpec spec;
    spec.method = c.method;
    spec.url = server_->url(c.path);
    spec.body = c.body;
    std::function<void(const HttpAuthChallenge&)> answer;
    if (c.answerWithCredential) {
      answer = [](const HttpAuthChallenge& challenge) { challenge.sender->useCredential({"ann", "s3cret"}); };
    }
    auto t = start(spec, first, session, answer);
    ASSERT_TRUE(eventually([&] { return first->done(); }));
    EXPECT_EQ(first->completion->curlCode, 0);
    EXPECT_EQ(first->status, c.status);
    EXPECT_NE(first->text.find(c.echoed), std::string::npos) << first->text;
    // Let go, with its last task run, so the next start takes its handle.
    t.reset();
    queue_->sync([] {});

    auto plain = std::make_shared<Record>();
    HttpRequestSpec get;
    get.url = server_->url("/echo");
    auto next = start(get, plain, session);
    ASSERT_TRUE(eventually([&] { return plain->done(); }));
    EXPECT_EQ(plain->completion->curlCode, 0);
    EXPECT_EQ(plain->status, 200);
    EXPECT_NE(plain->text.find("\"method\": \"GET\""), std::string::npos) << plain->text;
    EXPECT_NE(plain->text.find("\"body\": \"\""), std::string::npos) << plain->text;
    EXPECT_EQ(plain->text.find("Authorization"), std::string::npos) << plain->text;
    next.reset();
    queue_->sync([] {});
  }
  // A handle's header lines serve again only for the same lines.
  for (const char* value : {"one", "one", "two", ""}) {
    SCOPED_TRACE(value);
    auto r = std::make_shared<Record>();
    HttpRequestSpec spec;
    spec.url = server_->url("/echo");
    if (*value != '\0') spec.headers = {{"X-Kept", value}, {"X-Other", "same"}};
    auto t = start(spec, r, session);
    ASSERT_TRUE(eventually([&] { return r->done(); }));
    EXPECT_EQ(r->status, 200);
    if (*value != '\0') {
      EXPECT_NE(r->text.find(std::string("[\"X-Kept\", \"") + value + "\"]"), std::string::npos) << r->text;
    } else {
      EXPECT_EQ(r->text.find("X-Kept"), std::string::npos) << r->text;
    }
    t.reset();
    queue_->sync([] {});
  }
  // A field with an empty value goes out as such, on a new handle's lines and
  // on kept ones.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    auto r = std::make_shared<Record>();
    HttpRequestSpec spec;
    spec.url = server_->url("/echo");
    spec.headers = {{"X-Empty", ""}, {"X-Other", "same"}};
    auto t = start(spec, r, session);
    ASSERT_TRUE(eventually([&] { return r->done(); }));
    EXPECT_EQ(r->status, 200);
    EXPECT_NE(r->text.find("[\"X-Empty\", \"\"]"), std::string::npos) << r->text;
    t.reset();
    queue_->sync([] {});
  }
  // Following redirects is as each request asks, whatever the handle's last.
  for (bool follow : {true, false, false, true}) {
    SCOPED_TRACE(follow);
    auto r = std::make_shared<Record>();
    HttpRequestSpec spec;
    spec.url = server_->url("/redirect/1");
    spec.followRedirects = follow;
    auto t = start(spec, r, session);
    ASSERT_TRUE(eventually([&] { return r->done(); }));
    EXPECT_EQ(r->status, follow ? 200 : 302);
    t.reset();
    queue_->sync([] {});
  }
}

// A host may begin its fields with a folded line, continuing nothing. On a
// handle that served an earlier transfer, whose fields are gone, that line
// must fail or pass cleanly, never continue a field of the earlier answer
// (the leak and address checks of the test build see that).
TEST_F(HttpTransferTest, AFirstFieldFoldedOntoNothingAfterAnEarlierTransferEndsCleanly) {
  auto session = HttpSession::create({});
  for (const char* path : {"/ok?size=10", "/raw/folded-first", "/ok?size=10"}) {
    SCOPED_TRACE(path);
    auto r = std::make_shared<Record>();
    HttpRequestSpec spec;
    spec.url = server_->url(path);
    auto t = start(spec, r, session);
    ASSERT_TRUE(eventually([&] { return r->done(); }));
    if (std::string_view(path) != "/raw/folded-first") {
      std::lock_guard<std::mutex> lock(r->mutex);
      EXPECT_EQ(r->completion->curlCode, 0);
      EXPECT_EQ(r->bytes, 10u);
    }
    // Let go, with its last task run, so the next start takes its handle.
    t.reset();
    queue_->sync([] {});
  }
}

// An owner run in place (on the reactor's thread, holding its idle queue)
// starts its next request, and cancels one, from inside its callbacks: what
// it asks of the transport reaches libcurl after the step, and the rules
// hold (no event after a cancel, kept-alive connections reused).
TEST_F(HttpTransferTest, AnOwnerRunInPlaceStartsAndCancelsFromItsCallbacks) {
  inPlace_ = true;
  auto session = HttpSession::create({.maxIdleSeconds = 30});
  struct Chain {
    std::mutex mutex;
    std::vector<std::string> events;
    bool alwaysInQueue = true;
    int completionsOnReactor = 0;
    long connectionsAfterSecond = 0;
    bool done = false;
    std::vector<std::unique_ptr<HttpTransfer>> transfers;  // in queue_ only
  };
  auto chain = std::make_shared<Chain>();
  auto note = [this, chain](const std::string& event) {
    std::lock_guard<std::mutex> lock(chain->mutex);
    chain->events.push_back(event);
    chain->alwaysInQueue = chain->alwaysInQueue && queue_->isCurrent();
  };
  // 0 and 1: POSTs on one connection; 2: a large GET cancelled at its head;
  // 3: a POST after it.
  std::function<void(int)> startStep = [&, chain](int step) {
    HttpRequestSpec spec;
    if (step == 2) {
      spec.url = server_->url("/ok?size=8000000");
    } else {
      spec.method = "POST";
      spec.url = server_->url("/echo");
      spec.body = "abc";
    }
    HttpTransferEvents events;
    const std::string name = std::to_string(step);
    events.onHead = [&, chain, step, name](const HttpResponseHead&) {
      note(name + " head");
      if (step == 2) {
        chain->transfers[2]->cancel();
        startStep(3);
      }
    };
    events.onData = [&, name](std::string_view) {
      std::lock_guard<std::mutex> lock(chain->mutex);
      if (chain->events.back() != name + " data") chain->events.push_back(name + " data");
    };
    events.onComplete = [&, chain, step, name, session](const HttpCompletion& c) {
      note(name + " complete " + std::to_string(c.curlCode));
      {
        std::lock_guard<std::mutex> lock(chain->mutex);
        if (Reactor::shared().isCurrent()) ++chain->completionsOnReactor;
        if (step == 1) chain->connectionsAfterSecond = session->connectionsOpened();
        if (step == 3) chain->done = true;
      }
      if (step < 2) startStep(step + 1);
    };
    auto t = HttpTransfer::start(session, std::move(spec), executor(), std::move(events));
    ASSERT_TRUE(t.ok());
    chain->transfers.push_back(std::move(t).value());
  };
  queue_->sync([&] { startStep(0); });
  ASSERT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(chain->mutex);
    return chain->done;
  }));
  queue_->sync([&] { chain->transfers.clear(); });
  std::lock_guard<std::mutex> lock(chain->mutex);
  EXPECT_EQ(chain->events, (std::vector<std::string>{"0 head", "0 data", "0 complete 0", "1 head", "1 data",
                                                     "1 complete 0", "2 head", "3 head", "3 data", "3 complete 0"}));
  EXPECT_TRUE(chain->alwaysInQueue);
  // Nothing else uses the queue: each completion found it idle.
  EXPECT_EQ(chain->completionsOnReactor, 3);
  EXPECT_EQ(chain->connectionsAfterSecond, 1);
}

// An owner on the reactor's thread starts the next transfer from a
// completion, as a chain of follow-ups does, with an executor that runs each
// task at once. The transfer goes out in that same reactor step, yet none of
// its events runs before start() has returned: a host name libcurl refuses
// (the transfer ends within its first step) and small answers on the kept
// connection, in turns, reach an owner that already holds the new transfer
// (and lets go of the one before), and each transfer completes once.
TEST_F(HttpTransferTest, ATransferStartedFromACompletionGivesNoEventBeforeStartReturns) {
  // Parses, but no name can begin with a combining mark.
  const std::string refusedUrl = "https://\xCC\x81" "a.invalid/";
  auto session = HttpSession::create({.maxIdleSeconds = 30});
  constexpr int kSteps = 24;
  auto refused = [](int step) { return step % 2 == 0 && step < kSteps - 2; };
  struct Chain {
    std::mutex mutex;
    int returned = 0;  // starts that have returned
    bool eventBeforeReturn = false;
    std::vector<int> codes;
    // The owner's one handle, replaced by each start (reactor only).
    std::unique_ptr<HttpTransfer> current;
  };
  auto chain = std::make_shared<Chain>();
  std::function<void(int)> startStep = [&, chain](int step) {
    HttpRequestSpec spec;
    spec.url = refused(step) ? refusedUrl : server_->url("/ok?size=10");
    spec.timeoutSeconds = 60;
    auto early = [chain, step] {
      std::lock_guard<std::mutex> lock(chain->mutex);
      if (chain->returned <= step) chain->eventBeforeReturn = true;
    };
    HttpTransferEvents events;
    events.onConnected = early;
    events.onHead = [early](const HttpResponseHead&) { early(); };
    events.onComplete = [&, chain, step, early](const HttpCompletion& c) {
      early();
      {
        std::lock_guard<std::mutex> lock(chain->mutex);
        chain->codes.push_back(c.curlCode);
      }
      if (step + 1 < kSteps) startStep(step + 1);
    };
    auto t = HttpTransfer::start(session, std::move(spec), [](std::function<void()> f) { f(); }, std::move(events));
    ASSERT_TRUE(t.ok()) << t.status().toString();
    chain->current = std::move(t).value();
    std::lock_guard<std::mutex> lock(chain->mutex);
    ++chain->returned;
  };
  auto onReactor = [](std::function<void()> f) {
    std::promise<void> done;
    Reactor::shared().post([&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  };
  onReactor([&] { startStep(0); });
  EXPECT_TRUE(eventually([&] {
    std::lock_guard<std::mutex> lock(chain->mutex);
    return chain->codes.size() == kSteps;
  }));
  onReactor([&] { chain->current.reset(); });
  std::lock_guard<std::mutex> lock(chain->mutex);
  EXPECT_FALSE(chain->eventBeforeReturn);
  ASSERT_EQ(chain->codes.size(), static_cast<size_t>(kSteps));
  for (int step = 0; step < kSteps; ++step) {
    EXPECT_EQ(chain->codes[step], refused(step) ? CURLE_URL_MALFORMAT : CURLE_OK) << step;
  }
}

// The sockets this process has registered with an epoll instance, each with
// the kernel's name of the file under that number ("socket:[ino]").
std::map<int, std::string> watchedSockets() {
  namespace fs = std::filesystem;
  std::map<int, std::string> watched;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
    if (fs::read_symlink(entry.path(), ec).string() != "anon_inode:[eventpoll]") continue;
    std::ifstream info("/proc/self/fdinfo/" + entry.path().filename().string());
    std::string token;
    while (info >> token) {
      int fd = -1;
      if (token != "tfd:" || !(info >> fd)) continue;
      const std::string file = fs::read_symlink("/proc/self/fd/" + std::to_string(fd), ec).string();
      if (file.rfind("socket:", 0) == 0) watched[fd] = file;
    }
  }
  return watched;
}

// A connection's socket stays registered with the reactor while it idles in
// the session's cache between requests (no registration per request), and
// is let go when libcurl closes it.
TEST_F(HttpTransferTest, AConnectionStaysWatchedWhileOpenAndIsLetGoWhenClosed) {
  const std::map<int, std::string> before = watchedSockets();
  auto session = HttpSession::create({.maxIdleSeconds = 30});
  std::map<int, std::string> connection;
  for (int i = 0; i < 2; ++i) {
    auto r = std::make_shared<Record>();
    HttpRequestSpec spec;
    spec.url = server_->url("/ok?size=10");
    auto t = start(spec, r, session);
    ASSERT_TRUE(eventually([&] { return r->done(); }));
    EXPECT_EQ(r->completion->curlCode, 0);
    std::map<int, std::string> idle;
    for (const auto& [fd, file] : watchedSockets()) {
      if (before.count(fd) == 0 || before.at(fd) != file) idle[fd] = file;
    }
    if (i == 0) connection = idle;
    EXPECT_EQ(idle.size(), 1u);
    EXPECT_EQ(idle, connection);
  }
  EXPECT_EQ(session->connectionsOpened(), 1);
  ASSERT_EQ(connection.size(), 1u);
  session.reset();
  const auto [fd, file] = *connection.begin();
  EXPECT_TRUE(eventually([&, fd = fd, file = file] {
    auto now = watchedSockets();
    return now.count(fd) == 0 || now[fd] != file;
  }));
}

// Sockets libcurl closes itself (its name lookup's, a refused attempt's, a
// connection failing its certificate check) free numbers the next sockets
// take: the connection that gets one is watched afresh and completes.
TEST_F(HttpTransferTest, SocketNumbersFreedByLookupsAndFailedAttemptsServeTheNextConnections) {
  // Bound but not listening: connecting is refused.
  const int closed = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(closed, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
  socklen_t length = sizeof(address);
  ASSERT_EQ(::getsockname(closed, reinterpret_cast<sockaddr*>(&address), &length), 0);
  const std::string refusedUrl = "https://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  for (int round = 0; round < 4; ++round) {
    inPlace_ = round % 2 == 1;
    auto session = HttpSession::create({.maxIdleSeconds = 30});
    auto run = [&](const std::string& url) {
      auto r = std::make_shared<Record>();
      HttpRequestSpec spec;
      spec.url = url;
      auto t = start(spec, r, session);
      EXPECT_TRUE(eventually([&] { return r->done(); })) << url;
      return r->completion.value_or(HttpCompletion{});
    };
    // Looked up by name (the server's certificate names only its address).
    EXPECT_EQ(run(server_->url("/ok?size=10", "localhost")).curlCode, CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_EQ(run(refusedUrl).curlCode, CURLE_COULDNT_CONNECT);
    for (int i = 0; i < 2; ++i) {
      HttpCompletion ok = run(server_->url("/ok?size=10"));
      EXPECT_EQ(ok.curlCode, 0) << "round " << round;
      EXPECT_EQ(ok.head ? ok.head->status : 0, 200);
    }
  }
  ::close(closed);
}

TEST_F(HttpTransferTest, RefusesBadUrlsAndUntrustedServers) {
  HttpRequestSpec spec;
  spec.url = "ftp://127.0.0.1/x";
  EXPECT_FALSE(HttpTransfer::start(HttpSession::shared(), spec, executor(), {}).ok());
  // A refusal's text never repeats the URL's login or token.
  for (const char* url : {"pcast://reader:hunter2@127.0.0.1/feed.xml?token=SECRET",
                          "https://reader:hunter2@127.0.0.1:99999/?token=SECRET", "reader:hunter2@127.0.0.1/?token=SECRET"}) {
    spec.url = url;
    auto refused = HttpTransfer::start(HttpSession::shared(), spec, executor(), {});
    ASSERT_FALSE(refused.ok()) << url;
    EXPECT_EQ(refused.status().message().find("hunter2"), std::string::npos) << refused.status().message();
    EXPECT_EQ(refused.status().message().find("SECRET"), std::string::npos) << refused.status().message();
    EXPECT_EQ(HttpTransfer::checkUrl(url).message().find("hunter2"), std::string::npos) << url;
  }
  spec.url = server_->url("/ok");
  spec.url.replace(0, 5, "http");
  spec.tlsHostname = "pinned.test";
  EXPECT_FALSE(HttpTransfer::start(HttpSession::shared(), spec, executor(), {}).ok());

  // Without the anchor the test CA is not trusted.
  std::filesystem::remove(TrustAnchors::defaultPath());
  auto r = std::make_shared<Record>();
  HttpRequestSpec plain;
  plain.url = server_->url("/ok?size=10");
  auto session = HttpSession::create({});
  auto t = start(plain, r, session);
  ASSERT_TRUE(eventually([&] { return r->done(); }));
  EXPECT_EQ(r->completion->curlCode, CURLE_PEER_FAILED_VERIFICATION);

  // An anchor file others may write is ignored, and a connection says so in
  // the system log (once, not at every connection).
  std::filesystem::copy_file(certs_->ca(), TrustAnchors::defaultPath());
  std::filesystem::permissions(TrustAnchors::defaultPath(), std::filesystem::perms(0666));
  auto anchors = TrustAnchors::load(TrustAnchors::defaultPath());
  EXPECT_EQ(anchors->size(), 0u);
  EXPECT_NE(anchors->problem().find("writable"), std::string::npos);
  std::mutex logged;
  std::vector<std::string> records;
  plat::syslog::setObserverForTesting([&](int priority, std::string_view text) {
    std::lock_guard<std::mutex> lock(logged);
    if (priority == plat::syslog::kError && text.find("trust anchors") != std::string_view::npos)
      records.emplace_back(text);
  });
  for (int i = 0; i < 2; ++i) {
    auto refused = std::make_shared<Record>();
    auto attempt = start(plain, refused, session);
    ASSERT_TRUE(eventually([&] { return refused->done(); }));
    EXPECT_EQ(refused->completion->curlCode, CURLE_PEER_FAILED_VERIFICATION);
  }
  plat::syslog::setObserverForTesting(nullptr);
  std::lock_guard<std::mutex> lock(logged);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_NE(records[0].find("writable"), std::string::npos) << records[0];
}

TEST_F(HttpTransferTest, UntrustedServerGivesItsKeyAndAPinnedKeyPasses) {
  std::filesystem::remove(TrustAnchors::defaultPath());
  auto session = HttpSession::create({});
  auto run = [&](const std::string& pin) {
    auto r = std::make_shared<Record>();
    HttpRequestSpec spec;
    spec.url = server_->url("/ok?size=10");
    spec.pinnedPublicKey = pin;
    auto t = start(spec, r, session);
    EXPECT_TRUE(eventually([&] { return r->done(); }));
    return *r->completion;
  };
  HttpCompletion refused = run("");
  EXPECT_EQ(refused.curlCode, CURLE_PEER_FAILED_VERIFICATION);
  ASSERT_EQ(refused.peerPublicKey.rfind("sha256//", 0), 0u) << refused.peerPublicKey;

  HttpCompletion pinned = run(refused.peerPublicKey);
  EXPECT_EQ(pinned.curlCode, 0);
  ASSERT_TRUE(pinned.head);
  EXPECT_EQ(pinned.head->status, 200);
  EXPECT_TRUE(pinned.peerPublicKey.empty());

  // The pin does not stay with the session's reused handle.
  HttpCompletion unpinned = run("");
  EXPECT_EQ(unpinned.curlCode, CURLE_PEER_FAILED_VERIFICATION);

  HttpCompletion wrong = run("sha256//AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA=");
  EXPECT_EQ(wrong.curlCode, CURLE_SSL_PINNEDPUBKEYNOTMATCH);

  // The key is pinned to the host the certificate names: another name fails.
  auto r = std::make_shared<Record>();
  HttpRequestSpec other;
  other.url = server_->url("/ok?size=10");
  other.tlsHostname = "elsewhere.test";
  other.pinnedPublicKey = refused.peerPublicKey;
  auto t = start(other, r, session);
  ASSERT_TRUE(eventually([&] { return r->done(); }));
  EXPECT_NE(r->completion->curlCode, 0);
}

}  // namespace
}  // namespace plat
