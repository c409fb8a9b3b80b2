#include "platform/urlsession/URLSessionTask.h"

#include <gtest/gtest.h>

#include "platform/urlsession/ServerTrustService.h"
#include "platform/urlsession/URLCredentialStorage.h"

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
      {"not a url", "not a url"},
  };
  for (const Case& c : cases) EXPECT_EQ(URLSessionTask::redactedURL(c.url), c.want) << c.url;
}

TEST(URLSessionTask, ChallengeAndRedirectFields) {
  EXPECT_EQ(URLSessionTask::basicRealm("Basic realm=\"feeds, private\""), "feeds, private");
  EXPECT_EQ(URLSessionTask::basicRealm("  basic realm=plain, charset=\"UTF-8\""), "plain");
  EXPECT_EQ(URLSessionTask::basicRealm("Basic"), "");
  EXPECT_FALSE(URLSessionTask::basicRealm("Digest realm=\"x\", nonce=\"1\""));
  EXPECT_FALSE(URLSessionTask::basicRealm("Basicx realm=\"x\""));
  EXPECT_EQ(URLSessionTask::digestRealm("Digest realm=\"x\", nonce=\"1\", qop=\"auth\""), "x");
  EXPECT_FALSE(URLSessionTask::digestRealm("Basic realm=\"x\""));
  EXPECT_EQ(URLSessionTask::resolvedLocation("http://h:8/a/b?q", "../c?d"), "http://h:8/c?d");
  EXPECT_EQ(URLSessionTask::resolvedLocation("http://h/a", "https://o/x"), "https://o/x");
  EXPECT_EQ(URLSessionTask::resolvedLocation("http://h/a", "ftp://o/x"), "ftp://o/x");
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

}  // namespace
}  // namespace plat
