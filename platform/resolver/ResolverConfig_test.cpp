#include "platform/resolver/ResolverConfig.h"

#include <gtest/gtest.h>

#include <string_view>

namespace plat {
namespace {

TEST(ResolverConfigTest, ReadsNameServersWithOptionalPorts) {
  auto servers = parseResolverConfig(
      "# local\nsearch example.test\nnameserver 127.0.0.1 5353\nnameserver [::1]:5300\n"
      "nameserver 10.0.0.2:54\nnameserver fe80::1\n  nameserver\t192.0.2.1 ; trailing\n");
  ASSERT_EQ(servers.size(), 5u);
  EXPECT_EQ(nameServersCsv(servers), "127.0.0.1:5353,[::1]:5300,10.0.0.2:54,[fe80::1]:53,192.0.2.1:53");
}

TEST(ResolverConfigTest, SkipsLinesThatDoNotParse) {
  for (const char* text : {"nameserver 127.0.0.1 0\n", "nameserver 127.0.0.1 70000\n", "nameserver host.example\n",
                           "nameserver [::1\n", "nameserver [127.0.0.1]\n", "nameserver 1.2.3.4:5 6\n",
                           "nameserverx 1.2.3.4\n", "nameserver 1.2.3.4 53 extra\n", ""}) {
    EXPECT_TRUE(parseResolverConfig(text).empty()) << text;
  }
}

// A NUL byte inside an address passed the numeric check, which reads only up
// to it, and then cut the server list handed to the resolver short: that
// server's port and every later server were lost.
TEST(ResolverConfigTest, RefusesAnAddressHoldingANulByte) {
  using namespace std::string_view_literals;
  for (std::string_view text : {"nameserver 127.0.0.1\0junk 5353\nnameserver 10.0.0.2 54\n"sv,
                                "nameserver [::1\0]:5353\nnameserver 10.0.0.2 54\n"sv,
                                "nameserver ::1\0 5353\nnameserver 10.0.0.2 54\n"sv}) {
    auto servers = parseResolverConfig(text);
    ASSERT_EQ(servers.size(), 1u) << nameServersCsv(servers);
    EXPECT_EQ(nameServersCsv(servers), "10.0.0.2:54");
  }
}

}  // namespace
}  // namespace plat
