#include "platform/resolver/ResolverConfig.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace plat
