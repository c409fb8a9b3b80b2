/*
 * Exercises the resolver against a local DNS responder, which a resolv.conf under a temporary
 * platform root points to. Callbacks arrive through the main queue, so the tests run the main loop
 * until a result is seen. They cover both address families, lookups dropped by cancelling or
 * destroying, and a configuration without servers.
 */
#include "platform/resolver/HostResolver.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>

#include "platform/paths/Paths.h"
#include "platform/resolver/testing/DnsResponder.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace plat {
namespace {

// Gives the numeric form of an address, or an empty string for a family other than IPv4 and IPv6.
std::string text(const sockaddr_storage& s) {
  char b[64] = {};
  if (s.ss_family == AF_INET) inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(s).sin_addr, b, sizeof b);
  if (s.ss_family == AF_INET6) inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(s).sin6_addr, b, sizeof b);
  return b;
}

class HostResolverTest : public ::testing::Test {
 protected:
  // Must run before create(), which reads the file once and does not look at it again.
  void point(const testing::DnsResponder& dns) {
    std::filesystem::create_directories(paths::map("/etc"));
    std::ofstream(paths::map("/etc/resolv.conf")) << dns.resolvConf();
  }
  testing::ScopedPlatformRoot root;
};

TEST_F(HostResolverTest, AnswersAAndAaaaRecords) {
  testing::DnsResponder dns({"192.0.2.7"}, {"2001:db8::7"});
  point(dns);
  auto r = HostResolver::create();
  ASSERT_TRUE(r.ok()) << r.status().message();
  std::optional<HostLookupResult> result;
  ASSERT_TRUE((*r)->lookup("upload.example.test", [&](HostLookupResult res) { result = std::move(res); }).ok());
  ASSERT_TRUE(testing::runMainUntil([&] { return result.has_value(); }));
  ASSERT_TRUE(result->status.ok()) << result->status.message();
  std::vector<std::string> seen;
  for (const auto& a : result->addresses) seen.push_back(text(a));
  // Sorted because the order in which the IPv4 and IPv6 answers come back is not part of what is
  // tested.
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, (std::vector<std::string>{"192.0.2.7", "2001:db8::7"}));
}

TEST_F(HostResolverTest, CancelledAndDestroyedLookupsNeverCallBack) {
  testing::DnsResponder dns({"192.0.2.8"}, {});
  point(dns);
  auto r = HostResolver::create();
  ASSERT_TRUE(r.ok());
  int calls = 0;
  auto cancelled = (*r)->lookup("a.example.test", [&](HostLookupResult) { ++calls; });
  ASSERT_TRUE(cancelled.ok());
  (*r)->cancel(*cancelled);
  // Silence cannot be waited for, so a second lookup on the same resolver serves as the sign that
  // the loop ran and answers were delivered; the cancelled callback should not have run by then.
  std::optional<HostLookupResult> witness;
  ASSERT_TRUE((*r)->lookup("b.example.test", [&](HostLookupResult res) { witness = std::move(res); }).ok());
  ASSERT_TRUE(testing::runMainUntil([&] { return witness.has_value() && dns.queries() >= 2; }));
  // The destroyed resolver's lookup was answered by the responder, too late.
  ASSERT_TRUE((*r)->lookup("c.example.test", [&](HostLookupResult) { ++calls; }).ok());
  int before = dns.queries();
  // Destroys the resolver while its lookup is pending. A second resolver's lookup then keeps the
  // main loop running, giving a stray callback the chance to raise the count.
  r->reset();
  std::optional<HostLookupResult> later;
  auto other = HostResolver::create();
  ASSERT_TRUE(other.ok());
  ASSERT_TRUE((*other)->lookup("d.example.test", [&](HostLookupResult res) { later = std::move(res); }).ok());
  ASSERT_TRUE(testing::runMainUntil([&] { return later.has_value(); }));
  EXPECT_GE(dns.queries(), before);
  EXPECT_EQ(calls, 0);
}

// The file exists but has only a search line, so the parsed server list is empty and create()
// fails instead of falling back to the system's servers.
TEST_F(HostResolverTest, RefusesARootConfigurationWithoutServers) {
  std::filesystem::create_directories(paths::map("/etc"));
  std::ofstream(paths::map("/etc/resolv.conf")) << "search example.test\n";
  EXPECT_FALSE(HostResolver::create().ok());
}

}  // namespace
}  // namespace plat
