#include "platform/urlsession/URLSessionTask.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <mutex>
#include <thread>

#include "platform/clock/ManualClock.h"
#include "platform/operations/OperationQueue.h"
#include "platform/paths/Paths.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/ScopedPlatformRoot.h"
#include "platform/urlsession/ServerTrustService.h"
#include "platform/urlsession/URLCredentialStorage.h"
#include "platform/urlsession/URLSession.h"

namespace plat {
namespace {

TEST(URLSessionTask, RedactedURLLosesUserPasswordFragmentAndQueryValues) {
  struct Case {
    const char* url;
    const char* want;
  } cases[] = {
      {"https://example.org/feed.xml", "https://example.org/feed.xml"},
      {"https://user:pass@example.org:8443/p?token=abc&x=1#frag", "https://example.org:8443/p?token=&x="},
      {"http://u@h/p?flag&k=v", "http://h/p?flag&k="},
      {"http://h?k=v", "http://h?k="},
      // The transport takes one slash or three as well, and sends the login.
      {"http:/user:pass@h/p?k=v", "http:/h/p?k="},
      {"http:///user:pass@h:8/p", "http:///h:8/p"},
      {"not a url", "not a url"},
      {"a:b@c", "a:b@c"},
      // A URL within a longer text (a key that leads with an identifier).
      {"0123https://u:p@h/x?k=v", "0123https://h/x?k="},
  };
  for (const Case& c : cases) EXPECT_EQ(URLSessionTask::redactedURL(c.url), c.want) << c.url;
}

TEST(URLSessionTask, ChallengeAndRedirectFields) {
  EXPECT_EQ(URLSessionTask::basicRealm("Basic realm=\"feeds, private\""), "feeds, private");
  EXPECT_EQ(URLSessionTask::basicRealm("  basic realm=plain, charset=\"UTF-8\""), "plain");
  EXPECT_EQ(URLSessionTask::basicRealm("Basic"), "");
  EXPECT_FALSE(URLSessionTask::basicRealm("Digest realm=\"x\", nonce=\"1\""));
  EXPECT_FALSE(URLSessionTask::basicRealm("Basicx realm=\"x\""));
  // Parameter names ignore letter case, and "realm" is a whole name.
  EXPECT_EQ(URLSessionTask::basicRealm("Basic Realm=\"Feeds\""), "Feeds");
  EXPECT_EQ(URLSessionTask::digestRealm("Digest myrealm=\"no\", nonce=\"abrealm=\", realm=\"yes\""), "yes");
  EXPECT_EQ(URLSessionTask::digestRealm("Digest realm=\"x\", nonce=\"1\", qop=\"auth\""), "x");
  EXPECT_FALSE(URLSessionTask::digestRealm("Basic realm=\"x\""));
  EXPECT_EQ(URLSessionTask::resolvedLocation("http://h:8/a/b?q", "../c?d"), "http://h:8/c?d");
  EXPECT_EQ(URLSessionTask::resolvedLocation("http://h/a", "https://o/x"), "https://o/x");
  EXPECT_EQ(URLSessionTask::resolvedLocation("http://h/a", "ftp://o/x"), "ftp://o/x");
  // A Location as servers write it, blanks and UTF-8 unescaped, is followed
  // as libcurl follows it itself: those bytes escaped, the rest as written.
  EXPECT_EQ(URLSessionTask::resolvedLocation("http://h/a", "/my file.mp3"), "http://h/my%20file.mp3");
  EXPECT_EQ(URLSessionTask::resolvedLocation("http://h/a", "https://o/my file.mp3?l=c d"), "https://o/my%20file.mp3?l=c+d");
  EXPECT_EQ(URLSessionTask::resolvedLocation("http://h/a", "https://b\xC3\xBC" "cher.o/caf\xC3\xA9%2F%41"),
            "https://b\xC3\xBC" "cher.o/caf%c3%a9%2F%41");
  EXPECT_EQ(URLSessionTask::resolvedLocation("http://h/a", "//o/b%2Fc/../d e"), "http://o/d%20e");
}

TEST(URLCredentialStorage, KeepsPermanentCredentialsAndAnswersTheOnlyOne) {
  URLCredentialStorage& store = URLCredentialStorage::shared();
  store.removeAll();
  URLProtectionSpace space{"h", 80, "http", "r", URLProtectionSpace::kHTTPBasic};
  store.setCredential(URLCredential::withUser("a", "1", URLCredential::Persistence::kForSession), space);
  EXPECT_TRUE(store.credentialsForProtectionSpace(space).empty());
  store.setCredential(URLCredential::withUser("a", "1", URLCredential::Persistence::kPermanent), space);
  EXPECT_EQ(store.defaultCredentialForProtectionSpace(space)->password, "1");
  store.setCredential(URLCredential::withUser("b", "2", URLCredential::Persistence::kSynchronizable), space);
  EXPECT_EQ(store.credentialsForProtectionSpace(space).size(), 2u);
  EXPECT_FALSE(store.defaultCredentialForProtectionSpace(space));
  URLProtectionSpace other{"h", 80, "http", "s", URLProtectionSpace::kHTTPBasic};
  EXPECT_TRUE(store.credentialsForProtectionSpace(other).empty());
  store.removeAll();
}

TEST(ServerTrustService, AnExceptionHoldsForThatKeyOnly) {
  ServerTrustService& trust = ServerTrustService::shared();
  trust.removeAllExceptions();
  ServerTrust server{"h", 443, "sha256//a"};
  EXPECT_EQ(trust.evaluate(server, "https"), ServerTrustService::Decision::kAskUser);
  trust.addException(server, "https");
  EXPECT_EQ(trust.evaluate(server, "https"), ServerTrustService::Decision::kAllow);
  ServerTrust changed{"h", 443, "sha256//b"};
  EXPECT_EQ(trust.evaluate(changed, "https"), ServerTrustService::Decision::kAskUser);
  ServerTrust otherPort{"h", 8443, "sha256//a"};
  EXPECT_EQ(trust.evaluate(otherPort, "https"), ServerTrustService::Decision::kAskUser);
  EXPECT_EQ(trust.evaluate(ServerTrust{"h", 443, ""}, "https"), ServerTrustService::Decision::kDeny);
  trust.removeAllExceptions();
}

// A listening socket on 127.0.0.1 at a port the kernel picks, and the feed
// URL that reaches it.
int listenOnLoopback(std::string& url) {
  const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t n = sizeof a;
  if (::bind(listener, reinterpret_cast<sockaddr*>(&a), n) != 0 || ::listen(listener, 4) != 0 ||
      ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &n) != 0) {
    ::close(listener);
    throw std::runtime_error("no listening socket");
  }
  url = "http://127.0.0.1:" + std::to_string(ntohs(a.sin_port)) + "/feed.xml";
  return listener;
}

// A server on 127.0.0.1 that takes a request and never answers it.
class SilentServer {
 public:
  SilentServer() {
    listener_ = listenOnLoopback(url_);
  }
  ~SilentServer() {
    if (peer_ >= 0) ::close(peer_);
    ::close(listener_);
  }
  const std::string& url() const { return url_; }
  // Returns once a request's first bytes have come.
  void takeRequest() {
    peer_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    char byte;
    ASSERT_EQ(::recv(peer_, &byte, 1, 0), 1);
  }

 private:
  int listener_ = -1;
  int peer_ = -1;
  std::string url_;
};

class EndRecorder : public URLSessionDelegate {
 public:
  void didCompleteWithError(URLSession&, URLSessionTask&, const std::optional<Status>& error) override {
    std::lock_guard<std::mutex> hold(mutex_);
    ended_ = true;
    error_ = error;
  }
  bool ended() {
    std::lock_guard<std::mutex> hold(mutex_);
    return ended_;
  }
  std::optional<Status> error() {
    std::lock_guard<std::mutex> hold(mutex_);
    return error_;
  }

 private:
  std::mutex mutex_;
  bool ended_ = false;
  std::optional<Status> error_;
};

// Both time-outs wait on plat::Clock: a manual clock ends a silent request
// exactly when the request's or the resource's limit is reached.
// A silent request ends on the platform clock at its limit, the request's
// or the resource's. A limit beyond any horizon, or infinite, is none: it
// neither ends the request at once, nor in a year, nor fires its timer
// over and over meanwhile.
TEST(URLSession, TimeOutsEndASilentRequestOnThePlatformClock) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    double request;
    double resource;
    bool ends;
  } cases[] = {{"request", 60, 0, true},
               {"resource", 0, 300, true},
               {"resource beyond any horizon", 0, 1e12, false},
               {"infinite resource", 0, inf, false},
               {"request beyond any horizon", 1e12, 0, false},
               {"infinite request", inf, 0, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    plat::testing::ScopedPlatformRoot root;
    ManualClock clock;
    SilentServer server;
    URLSessionConfiguration config;
    config.timeoutIntervalForRequest = c.request;
    config.timeoutIntervalForResource = c.resource;
    EndRecorder delegate;
    auto session = URLSession::create(config, delegate, nullptr);
    auto task = session->downloadTaskWithURL(server.url());
    task->resume();
    server.takeRequest();
    if (!c.ends) {
      clock.advance(365.0 * 24 * 3600);
      session->delegateQueue()->waitUntilAllOperationsAreFinished();
      EXPECT_FALSE(delegate.ended()) << (delegate.error() ? delegate.error()->toString() : "");
      task->cancel();
      ASSERT_TRUE(plat::testing::eventually([&] { return delegate.ended(); }));
      continue;
    }
    const double limit = c.request > 0 ? c.request : c.resource;
    clock.advance(limit - 0.5);
    session->delegateQueue()->waitUntilAllOperationsAreFinished();
    EXPECT_FALSE(delegate.ended());
    clock.advance(0.5);
    ASSERT_TRUE(plat::testing::eventually([&] { return delegate.ended(); }));
    ASSERT_TRUE(delegate.error().has_value());
    EXPECT_EQ(delegate.error()->code(), StatusCode::kDeadlineExceeded) << delegate.error()->toString();
  }
}

// A server on 127.0.0.1 that answers its first request with a body that has
// no length and does not end: it writes until the client goes away, or up to
// kBound bytes, and then closes.
class EndlessServer {
 public:
  static constexpr uint64_t kBound = uint64_t{32} << 20;
  EndlessServer() {
    listener_ = listenOnLoopback(url_);
    thread_ = std::thread([this] { serve(); });
  }
  ~EndlessServer() {
    ::shutdown(listener_, SHUT_RDWR);
    if (thread_.joinable()) thread_.join();
    ::close(listener_);
  }
  const std::string& url() const { return url_; }
  // Once the server is done: what it wrote of the body.
  uint64_t bodyBytesWritten() {
    if (thread_.joinable()) thread_.join();
    return written_;
  }

 private:
  void serve() {
    const int peer = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) return;
    // A client that neither reads nor closes does not hold the test for good.
    timeval limit{10, 0};
    ::setsockopt(peer, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    std::string request;
    char buf[4096];
    while (request.find("\r\n\r\n") == std::string::npos) {
      const ssize_t n = ::recv(peer, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<size_t>(n));
    }
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/rss+xml\r\nConnection: close\r\n\r\n";
    if (::send(peer, head.data(), head.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(head.size())) {
      const std::string block(64 * 1024, 'x');
      while (written_ < kBound) {
        const ssize_t n = ::send(peer, block.data(), block.size(), MSG_NOSIGNAL);
        if (n <= 0) break;
        written_ += static_cast<uint64_t>(n);
      }
    }
    ::close(peer);
  }

  int listener_ = -1;
  std::string url_;
  std::thread thread_;
  uint64_t written_ = 0;
};

// The session's body limit holds while the body arrives: a body that never
// ends fails the task as soon as it passes the limit, and the connection is
// given up there, instead of being read (and written to disk) to its end.
TEST(URLSession, ABodyPastTheLimitEndsTheTaskWhileItArrives) {
  plat::testing::ScopedPlatformRoot root;
  EndlessServer server;
  URLSessionConfiguration config;
  config.maximumBodyBytes = 1 << 20;
  EndRecorder delegate;
  auto session = URLSession::create(config, delegate, nullptr);
  auto task = session->downloadTaskWithURL(server.url());
  task->resume();
  ASSERT_TRUE(plat::testing::eventually([&] { return delegate.ended(); }));
  ASSERT_TRUE(delegate.error().has_value());
  EXPECT_EQ(delegate.error()->code(), StatusCode::kResourceExhausted) << delegate.error()->toString();
  EXPECT_LT(server.bodyBytesWritten(), EndlessServer::kBound);
}

// A process that ends while it downloads leaves its download files behind;
// the next one removes them as its first task starts, and nothing else: not
// that task's own file, not a file of another name.
TEST(URLSession, DownloadsLeftByAnEndedProcessAreRemoved) {
  namespace fs = std::filesystem;
  plat::testing::ScopedPlatformRoot root;
  const fs::path folder = paths::map("/tmp/com.zarvo.urlsession");
  fs::create_directories(folder);
  fs::permissions(folder, fs::perms::owner_all);
  std::ofstream(folder / "download-Ab12Cd") << "cut off";
  std::ofstream(folder / "notes") << "kept";
  auto downloads = [&] {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename().string().rfind("download-", 0) == 0) names.push_back(e.path().filename());
    return names;
  };
  SilentServer server;
  EndRecorder delegate;
  auto session = URLSession::create(URLSessionConfiguration::defaultSessionConfiguration(), delegate, nullptr);
  auto task = session->downloadTaskWithURL(server.url());
  task->resume();
  server.takeRequest();
  std::vector<std::string> left = downloads();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_NE(left[0], "download-Ab12Cd");
  EXPECT_TRUE(fs::exists(folder / "notes"));
  task->cancel();
  ASSERT_TRUE(plat::testing::eventually([&] { return delegate.ended(); }));
  EXPECT_TRUE(downloads().empty());
}

}  // namespace
}  // namespace plat
