// Reachability from routing tables: the decision on links and default routes,
// the dump parser on hand-made and broken messages, and the live monitor in a
// network namespace of the test's own (skipped where none can be made).
#include "platform/netlink/NetworkReachability.h"

#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/runloop/RunLoop.h"
#include "platform/testing/RunMainUntil.h"
#include "platform/testing/ScopedNetns.h"

namespace {

using namespace std::chrono_literals;
using plat::NetworkReachability;
using Link = NetworkReachability::Link;
using Route = NetworkReachability::Route;

// Up and with carrier. Link 4 in the table below has IFF_UP alone, and a default route through it
// is expected to count for nothing.
constexpr unsigned kUp = IFF_UP | IFF_RUNNING;

TEST(NetworkReachability, FlagsFollowUsableDefaultRoutes) {
  const std::vector<Link> links = {{1, IFF_UP | IFF_RUNNING | IFF_LOOPBACK, "lo"},
                                   {2, kUp, "eth0"},
                                   {3, kUp, "wwan0"},
                                   {4, IFF_UP, "wlan0"},  // no carrier
                                   {5, kUp, "rmnet_data0"}};
  struct Case {
    std::vector<Route> routes;
    uint32_t flags;
  };
  // A route is given by its output interface alone. Links 2, 3 and 5 carry the same flags and
  // differ in index and name, yet 3 and 5 are expected to add kIsWWAN. With routes through both 3
  // and 2, the one through eth0 takes kIsWWAN away again.
  const Case cases[] = {
      {{}, 0},
      {{{2}}, NetworkReachability::kReachable},
      {{{3}}, NetworkReachability::kReachable | NetworkReachability::kIsWWAN},
      {{{5}}, NetworkReachability::kReachable | NetworkReachability::kIsWWAN},
      {{{3}, {2}}, NetworkReachability::kReachable},  // a broad route wins
      {{{4}}, 0},
      {{{1}}, 0},
      {{{9}}, 0},  // unknown interface
  };
  for (const Case& c : cases) EXPECT_EQ(NetworkReachability::flagsFor(c.routes, links), c.flags);
}

// The padding rounds the whole of out up to a multiple of four, not just the new bytes, so out has
// to be aligned already for the padding to belong to this item.
void append(std::vector<uint8_t>& out, const void* p, size_t n) {
  const auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
  out.resize(NLMSG_ALIGN(out.size()), 0);
}

// Builds the body first, because the header in front of it needs the body's length: 12 bytes of
// rtmsg and 8 of RTA_OIF attribute after a 16-byte header make a message of 36 bytes.
std::vector<uint8_t> routeMessage(uint32_t seq, uint8_t dstLen, uint8_t table, int oif) {
  std::vector<uint8_t> body;
  rtmsg rt{};
  rt.rtm_family = AF_INET;
  rt.rtm_dst_len = dstLen;
  rt.rtm_table = table;
  rt.rtm_type = RTN_UNICAST;
  append(body, &rt, sizeof(rt));
  rtattr attr{};
  attr.rta_len = RTA_LENGTH(sizeof(int));
  attr.rta_type = RTA_OIF;
  std::vector<uint8_t> a;
  a.insert(a.end(), reinterpret_cast<uint8_t*>(&attr), reinterpret_cast<uint8_t*>(&attr) + sizeof(attr));
  a.insert(a.end(), reinterpret_cast<uint8_t*>(&oif), reinterpret_cast<uint8_t*>(&oif) + sizeof(oif));
  append(body, a.data(), a.size());
  nlmsghdr h{};
  h.nlmsg_len = NLMSG_HDRLEN + body.size();
  h.nlmsg_type = RTM_NEWROUTE;
  h.nlmsg_seq = seq;
  std::vector<uint8_t> out;
  append(out, &h, sizeof(h));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

// The int after the header is the dump's result, zero or a negative errno. The message is 16 + 4 =
// 20 bytes long.
std::vector<uint8_t> doneMessage(uint32_t seq, int error = 0) {
  nlmsghdr h{};
  h.nlmsg_len = NLMSG_LENGTH(sizeof(int));
  h.nlmsg_type = NLMSG_DONE;
  h.nlmsg_seq = seq;
  std::vector<uint8_t> out;
  append(out, &h, sizeof(h));
  append(out, &error, sizeof(error));
  return out;
}

TEST(NetworkReachability, ParsesDefaultRoutesAndRejectsBrokenDumps) {
  // Of the four route messages only this one has prefix length 0, the main table and sequence 5
  // together. Each of the next three breaks one of these conditions.
  std::vector<uint8_t> dump = routeMessage(5, 0, RT_TABLE_MAIN, 2);
  for (auto& part : {routeMessage(5, 24, RT_TABLE_MAIN, 3),  // not a default route
                     routeMessage(5, 0, RT_TABLE_LOCAL, 4),  // another table
                     routeMessage(6, 0, RT_TABLE_MAIN, 7),   // another request
                     doneMessage(5)}) {
    dump.insert(dump.end(), part.begin(), part.end());
  }
  std::vector<Route> routes;
  bool done = false;
  ASSERT_TRUE(NetworkReachability::parseDump(dump.data(), dump.size(), 5, nullptr, &routes, done));
  EXPECT_TRUE(done);
  ASSERT_EQ(routes.size(), 1u);
  EXPECT_EQ(routes[0].outputInterface, 2);

  // A length that overruns the buffer, and an attribute that overruns its message.
  std::vector<uint8_t> truncated(dump.begin(), dump.begin() + 20);
  // The 20 bytes kept hold a whole header that still claims 36 bytes, so the length check has to
  // catch it.
  routes.clear();
  EXPECT_FALSE(NetworkReachability::parseDump(truncated.data(), truncated.size(), 5, nullptr, &routes, done));
  std::vector<uint8_t> badAttribute = routeMessage(5, 0, RT_TABLE_MAIN, 2);
  // Offset 16 + 12 = 28 is the low byte of rta_len on a little-endian machine. The length goes
  // from 8 to 255 while only 8 bytes of the message are left.
  badAttribute[NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(rtmsg))] = 0xff;  // rta_len
  EXPECT_FALSE(NetworkReachability::parseDump(badAttribute.data(), badAttribute.size(), 5, nullptr, &routes, done));

  // A dump the kernel ended early, with an error in its closing message.
  std::vector<uint8_t> cut = routeMessage(5, 0, RT_TABLE_MAIN, 2);
  // The route before it is well formed, so the error in the closing message is the only reason for
  // the parse to fail.
  const std::vector<uint8_t> failed = doneMessage(5, -EMSGSIZE);
  cut.insert(cut.end(), failed.begin(), failed.end());
  routes.clear();
  EXPECT_FALSE(NetworkReachability::parseDump(cut.data(), cut.size(), 5, nullptr, &routes, done));
}

bool sh(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

TEST(NetworkReachability, MonitorSeesRoutesOfItsNamespace) {
  // Removed when the test returns, a failed assertion included.
  plat::testing::ScopedNetns netns("gxw3anl");
  if (!netns.ok()) GTEST_SKIP() << "network namespaces cannot be made here (needs root and iproute2)";
  const std::string& ns = netns.name();
  const std::string exec = "ip netns exec " + ns + " ";
  // The variable is set only while create() runs, so code that runs later in this process does not
  // see it.
  setenv("PLATFORM_NETNS", ns.c_str(), 1);
  auto monitor = NetworkReachability::create();
  unsetenv("PLATFORM_NETNS");
  ASSERT_NE(monitor, nullptr);
  EXPECT_EQ(monitor->currentFlags(), 0u);

  std::atomic<uint32_t> last{0};
  std::atomic<int> calls{0};
  monitor->setCallback([&](uint32_t flags) {
    last = flags;
    ++calls;
  });
  ASSERT_TRUE(monitor->schedule());
  // A veth end has carrier only while both ends are up, and a route needs its device up, so the
  // order is create, raise both ends, then add the route.
  ASSERT_TRUE(sh(exec + "ip link add v0 type veth peer name v1") && sh(exec + "ip link set v1 up") &&
              sh(exec + "ip link set v0 up") && sh(exec + "ip route add default dev v0"));
  plat::testing::runMainUntil([&] { return last == NetworkReachability::kReachable; });
  EXPECT_EQ(last.load(), NetworkReachability::kReachable);
  EXPECT_EQ(monitor->currentFlags(), NetworkReachability::kReachable);

  ASSERT_TRUE(monitor->unschedule());
  const int before = calls;
  sh(exec + "ip route del default dev v0");
  // Gives a late callback 50 ms to arrive, as the absence of a call can only be checked after some
  // waiting.
  plat::RunLoop::main().runFor(50ms);
  EXPECT_EQ(calls.load(), before);
  // currentFlags() is expected to follow the routes without a schedule too, here and before
  // schedule() above.
  EXPECT_EQ(monitor->currentFlags(), 0u);
  // The callback refers to last and calls, which are declared after the monitor and so destroyed
  // before it. The reset ends the monitor while both still exist.
  monitor.reset();
}

}  // namespace
