/*
 * Drives GXHostResolver against a local DNS responder and a hand-moved clock, to pin down when a
 * name is looked up, answered from the cache or asked again, and how a lookup ends. The fixture
 * points the resolver at the responder through a resolv.conf under the log's root, then builds it
 * inside a silo. Tests enter the silo synchronously to call the resolver, pump the main loop until
 * enough callbacks are recorded, and compare those records with the responder's query count. Two
 * derived fixtures make the responder mute or empty, and the static tests at the end need no
 * fixture.
 */
#include "geofixd/Shared/GXHostResolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <vector>

#include "geofixd/Daemon/Intersilo/GXDispatchSilo.h"
#include "geofixd/Shared/testing/GXTestLogFile.h"
#include "platform/clock/ManualClock.h"
#include "platform/resolver/testing/DnsResponder.h"
#include "platform/testing/RunMainUntil.h"

namespace {

struct Answer {
  std::string host;
  // False when the call was answered from the cache or while the same name was already being
  // looked up. True when a lookup ended, which includes a failure, a cancel and a time-out, so
  // true alone does not mean that an address was found.
  bool lookupSent;
};

struct Owner {
  std::mutex mutex;
  std::vector<Answer> answers;
  static void onResolved(GXHostResolver*, const std::string& host, void* context, bool lookupSent) {
    auto* self = static_cast<Owner*>(context);
    std::lock_guard<std::mutex> lock(self->mutex);
    self->answers.push_back({host, lookupSent});
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return answers.size();
  }
  // Returns a copy, so the caller holds no reference into a vector that a later callback may grow.
  Answer at(size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return answers.at(i);
  }
};

// The family is set only after a successful parse, so text that is neither IPv4 nor IPv6 gives a
// storage whose family is still 0.
sockaddr_storage parse(const std::string& text) {
  sockaddr_storage s{};
  if (inet_pton(AF_INET, text.c_str(), &reinterpret_cast<sockaddr_in&>(s).sin_addr) == 1) {
    s.ss_family = AF_INET;
  } else if (inet_pton(AF_INET6, text.c_str(), &reinterpret_cast<sockaddr_in6&>(s).sin6_addr) == 1) {
    s.ss_family = AF_INET6;
  }
  return s;
}

class GXHostResolverTest : public ::testing::Test {
 protected:
  // The virtual hooks are read here and not in a constructor, where the derived fixtures'
  // overrides would not yet be in effect.
  void SetUp() override {
    dns = answersNoAddress()
              ? std::make_unique<plat::testing::DnsResponder>(std::vector<std::string>{}, std::vector<std::string>{})
              : std::make_unique<plat::testing::DnsResponder>(std::vector<std::string>{"192.0.2.10", "192.0.2.11"},
                                                              std::vector<std::string>{"2001:db8::10"}, silent());
    std::filesystem::create_directories(log.root() + "/etc");
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // resolver exists.
    std::ofstream(log.root() + "/etc/resolv.conf") << dns->resolvConf();
    silo->sync([&] { resolver = std::make_unique<GXHostResolver>(silo, &Owner::onResolved, &owner); });
  }
  void TearDown() override {
    silo->sync([&] { resolver.reset(); });
  }
  // Returns only after f has run, so callers may capture locals by reference and check synchronous
  // effects on the next line.
  void in(const std::function<void()>& f) { silo->sync(f); }
  // An empty result means that the resolver has no address for the host.
  std::string chosen(const std::string& host) {
    std::string text;
    in([&] {
      if (auto a = resolver->getAddressForHostname(host)) GXHostResolver::addrToString(*a, text);
    });
    return text;
  }
  // Satisfied by n or more answers; tests that must rule out extra ones also compare the count
  // exactly.
  bool waitFor(size_t n) {
    return plat::testing::runMainUntil([&] { return owner.count() >= n; });
  }

  virtual bool silent() const { return false; }
  virtual bool answersNoAddress() const { return false; }
  GXTestLogFile log;
  plat::ManualClock clock;
  std::unique_ptr<plat::testing::DnsResponder> dns;
  std::shared_ptr<GXDispatchSilo> silo = GXDispatchSilo::create("GXHostResolverTest");
  Owner owner;
  std::unique_ptr<GXHostResolver> resolver;
};

TEST_F(GXHostResolverTest, LookupThenCacheForAnHour) {
  in([&] { resolver->resolveHost("upload.example.test"); });
  in([&] { resolver->resolveHost("upload.example.test"); });  // pending: answered at once
  ASSERT_TRUE(waitFor(2));
  // Answer 0 belongs to the second call, which did not wait for DNS; the first call's answer comes
  // after it.
  EXPECT_FALSE(owner.at(0).lookupSent);
  EXPECT_TRUE(owner.at(1).lookupSent);
  std::string first = chosen("upload.example.test");
  EXPECT_TRUE(first == "192.0.2.10" || first == "192.0.2.11" || first == "[2001:db8::10]") << first;

  int queries = dns->queries();
  // The limit is inclusive: at an age of 3600 s the answer is still used, and the one second added
  // below makes it 3601 and stale.
  clock.advance(3600.0);
  in([&] { resolver->resolveHost("upload.example.test"); });
  // No waitFor here: a cached answer must have been delivered by the time in() returns.
  ASSERT_EQ(owner.count(), 3u);
  EXPECT_FALSE(owner.at(2).lookupSent) << "still fresh";
  EXPECT_EQ(dns->queries(), queries);

  clock.advance(1.0);
  in([&] { resolver->resolveHost("upload.example.test"); });
  ASSERT_TRUE(waitFor(4));
  EXPECT_TRUE(owner.at(3).lookupSent) << "stale: asked again";
  EXPECT_GT(dns->queries(), queries);
  EXPECT_FALSE(chosen("upload.example.test").empty());
}

// The system time set back a day after a lookup: the answer lies ahead of
// the clock and is asked again, not used for the day it takes to catch up.
TEST_F(GXHostResolverTest, AClockSetBackAsksAgain) {
  in([&] { resolver->resolveHost("upload.example.test"); });
  ASSERT_TRUE(waitFor(1));
  ASSERT_TRUE(owner.at(0).lookupSent);

  const int queries = dns->queries();
  // The answer's age becomes about -86400 s. A check for "not older than 3600" alone would accept
  // it, so this covers the lower bound too.
  clock.stepReference(-86400.0);
  in([&] { resolver->resolveHost("upload.example.test"); });
  ASSERT_TRUE(waitFor(2));
  EXPECT_TRUE(owner.at(1).lookupSent);
  EXPECT_GT(dns->queries(), queries);
  EXPECT_FALSE(chosen("upload.example.test").empty());
}

TEST_F(GXHostResolverTest, CancelAndDestructionEndCallbacks) {
  in([&] {
    resolver->resolveHost("a.example.test");
    resolver->cancelResolveRequest("a.example.test");
  });
  // The cancel calls back synchronously, before the main loop is pumped.
  ASSERT_EQ(owner.count(), 1u);
  EXPECT_TRUE(owner.at(0).lookupSent) << "the cancel answers";
  EXPECT_EQ(chosen("a.example.test"), "");
  // A later lookup's answer arrives after the cancelled one's would have.
  in([&] { resolver->resolveHost("b.example.test"); });
  ASSERT_TRUE(waitFor(2));
  // Had the cancelled lookup answered as well, a.example.test would stand here.
  EXPECT_EQ(owner.at(1).host, "b.example.test");

  // Destroyed before the main loop runs again: its answer can only come later.
  in([&] { resolver->resolveHost("c.example.test"); });
  in([&] { resolver.reset(); });
  // Another resolver's answer shows the main loop has passed the first's.
  Owner other;
  std::unique_ptr<GXHostResolver> second;
  in([&] {
    second = std::make_unique<GXHostResolver>(silo, &Owner::onResolved, &other);
    second->resolveHost("d.example.test");
  });
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return other.count() >= 1; }));
  in([&] { second.reset(); });
  // The two are the cancel of a and the answer for b; c must add nothing.
  EXPECT_EQ(owner.count(), 2u);
}

TEST_F(GXHostResolverTest, TheSetLifetimeAndAClearedCacheDecideWhenToAskAgain) {
  in([&] {
    resolver->setCacheLifetime(10);
    resolver->resolveHost("upload.example.test");
  });
  ASSERT_TRUE(waitFor(1));
  // With a lifetime of 10, an age of 10 s is fresh and 11 s is stale, the same inclusive limit as
  // the default hour.
  clock.advance(10.0);
  in([&] { resolver->resolveHost("upload.example.test"); });
  ASSERT_EQ(owner.count(), 2u);
  EXPECT_FALSE(owner.at(1).lookupSent) << "still fresh";
  clock.advance(1.0);
  in([&] { resolver->resolveHost("upload.example.test"); });
  ASSERT_TRUE(waitFor(3));
  EXPECT_TRUE(owner.at(2).lookupSent) << "stale after the shorter lifetime";

  // Clearing forgets the fresh answer and ends the pending lookup unanswered;
  // the later lookup's answer arrives after the dropped one's would have.
  in([&] {
    resolver->resolveHost("pending.example.test");
    resolver->clearCache();
  });
  EXPECT_EQ(chosen("upload.example.test"), "");
  in([&] { resolver->resolveHost("upload.example.test"); });
  ASSERT_TRUE(waitFor(4));
  EXPECT_EQ(owner.at(3).host, "upload.example.test");
  EXPECT_TRUE(owner.at(3).lookupSent);
  EXPECT_FALSE(chosen("upload.example.test").empty());
  EXPECT_EQ(chosen("pending.example.test"), "");
  // The four are the first lookup, the cached answer, the stale repeat and the lookup after
  // clearing; the dropped pending one adds none.
  EXPECT_EQ(owner.count(), 4u);
}

class GXHostResolverSilentTest : public GXHostResolverTest {
 protected:
  bool silent() const override { return true; }
};

TEST_F(GXHostResolverSilentTest, UnansweredLookupEndsInTheThirtySecondCancel) {
  in([&] { resolver->resolveHost("mute.example.test"); });
  // Waits until the query has reached the responder, so the lookup is under way before the clock
  // moves.
  ASSERT_TRUE(plat::testing::runMainUntil([&] { return dns->queries() > 0; }));
  clock.advance(29.0);
  EXPECT_EQ(owner.count(), 0u);
  clock.advance(1.0);
  // The time-out's callback has run by the time advance() returns: none at 29 s, one at 30 s.
  ASSERT_EQ(owner.count(), 1u);
  EXPECT_TRUE(owner.at(0).lookupSent);
  EXPECT_EQ(chosen("mute.example.test"), "");
  EXPECT_NE(log.text().find("Cancelling resolution request for mute.example.test"), std::string::npos);
}

class GXHostResolverEmptyTest : public GXHostResolverTest {
 protected:
  // Selects the responder with empty address lists; SetUp does not consult silent() in that case.
  bool answersNoAddress() const override { return true; }
};

TEST_F(GXHostResolverEmptyTest, AFailedLookupLogsTheResolversErrorCode) {
  in([&] { resolver->resolveHost("none.example.test"); });
  ASSERT_TRUE(waitFor(1));
  EXPECT_TRUE(owner.at(0).lookupSent);
  EXPECT_EQ(chosen("none.example.test"), "");
  const std::string text = log.text();
  const std::string line = "name resolution failed. domain=resolver(1), error=";
  const size_t at = text.find(line);
  ASSERT_NE(at, std::string::npos) << text;
  // Reads the number right after "error=". atoi gives 0 when no digits follow, so a missing code
  // fails here just as a zero one does.
  EXPECT_NE(std::atoi(text.c_str() + at + line.size()), 0) << "a failure has its code";
}

TEST(GXHostResolverStaticTest, AddressText) {
  std::string text;
  ASSERT_TRUE(GXHostResolver::addrToString(parse("192.0.2.1"), text));
  EXPECT_EQ(text, "192.0.2.1");
  ASSERT_TRUE(GXHostResolver::addrToString(parse("2001:db8::1"), text));
  EXPECT_EQ(text, "[2001:db8::1]");
  sockaddr_storage none{};
  EXPECT_FALSE(GXHostResolver::addrToString(none, text));
}

TEST(GXHostResolverStaticTest, ReplaceHostChangesOnlyTheHost) {
  // The host's text is repeated in the user info, path, query or fragment, so a plain search and
  // replace would fail. User info and port must survive, a bare IPv6 replacement gains brackets,
  // and one already bracketed gains no second pair.
  struct Case {
    const char* url;
    const char* replacement;
    const char* expected;  // null: refused
  } cases[] = {
      {"https://h.example/h.example?q=h.example", "192.0.2.1", "https://192.0.2.1/h.example?q=h.example"},
      {"https://h.example@h.example:8443/p/h.example", "192.0.2.1", "https://h.example@192.0.2.1:8443/p/h.example"},
      {"http://user:h@h/h?h=h#h", "[2001:db8::1]", "http://user:h@[2001:db8::1]/h?h=h#h"},
      {"https://gs-loc.example/clls/wloc?x=1", "2001:db8::2", "https://[2001:db8::2]/clls/wloc?x=1"},
      {"https://[2001:db8::9]:443/a", "192.0.2.3", "https://192.0.2.3:443/a"},
      {"file:///etc/h.example", "192.0.2.1", nullptr},
      {"not a url", "192.0.2.1", nullptr},
  };
  for (const auto& c : cases) {
    std::string out;
    bool ok = GXHostResolver::replaceHostInUrl(c.url, c.replacement, out);
    if (!c.expected) {
      EXPECT_FALSE(ok) << c.url << " -> " << out;
    } else {
      EXPECT_TRUE(ok) << c.url;
      EXPECT_EQ(out, c.expected) << c.url;
    }
  }
  std::string host;
  ASSERT_TRUE(GXHostResolver::getHostFromUrl("https://u@h.example:1/p", host));
  EXPECT_EQ(host, "h.example");
  // A scheme with nothing after it has no host to return.
  EXPECT_FALSE(GXHostResolver::getHostFromUrl("mailto:", host));
}

}  // namespace
