// plat::NetworkReachability: whether the machine can reach the IPv4 network,
// read from the kernel's routing tables over rtnetlink.
//
// The network counts as reachable when the main table holds an IPv4 default
// route (destination 0.0.0.0/0) whose output interface is up and running
// (IFF_UP and IFF_RUNNING). The route is over the cellular wide-area
// interface when every such usable default route leaves through an interface
// named like a cellular modem ("wwan*", "rmnet*"); one usable route over any
// other interface makes it a broad one.
//
// Contract:
// - currentFlags() asks the kernel now (a route and a link dump over a socket
//   of the monitor's network namespace) and answers nullopt when the kernel
//   cannot be asked.
// - After schedule(), the callback runs on the main thread (from
//   plat::RunLoop::main()) after each batch of link or IPv4 route changes,
//   with the flags read after the batch; it may run with unchanged flags.
//   unschedule() stops it; exact when called on the main thread.
// - Network namespace: the sockets belong to the namespace of the process,
//   or, when the environment variable PLATFORM_NETNS names one (a path, or a
//   name under /run/netns), to that namespace: tests run the monitor against
//   routes of their own without touching the host's.
// - Not copyable; destroy it after unschedule() (the destructor unschedules).
//   Kernel messages that cannot be parsed are dropped, and a dump holding
//   one, or one the kernel ends with an error, counts as failed (nullopt).
//
//   auto monitor = plat::NetworkReachability::create();
//   monitor->setCallback([](uint32_t flags) { ... });
//   monitor->schedule();
//   if (auto f = monitor->currentFlags(); f && (*f & plat::NetworkReachability::kReachable)) ...
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plat {

class NetworkReachability {
 public:
  static constexpr uint32_t kReachable = 1u << 1;
  static constexpr uint32_t kIsWWAN = 1u << 18;

  using Callback = std::function<void(uint32_t flags)>;

  // Null when the kernel's routing sockets cannot be opened.
  static std::unique_ptr<NetworkReachability> create();
  ~NetworkReachability();
  NetworkReachability(const NetworkReachability&) = delete;
  NetworkReachability& operator=(const NetworkReachability&) = delete;

  std::optional<uint32_t> currentFlags();

  bool setCallback(Callback callback);
  // Adds the change watch to the main run loop; false when it cannot.
  bool schedule();
  bool unschedule();

  // What a dump reports, for the pure decision below.
  struct Link {
    int index = 0;
    unsigned flags = 0;  // IFF_*
    std::string name;
  };
  struct Route {
    int outputInterface = 0;
  };
  // The flags for these default routes over these links.
  static uint32_t flagsFor(const std::vector<Route>& defaultRoutes, const std::vector<Link>& links);

  // Parses one rtnetlink dump answer (a run of netlink messages) into links
  // or IPv4 default routes of the main table. False on a malformed or error
  // message; `done` is set when NLMSG_DONE was seen.
  static bool parseDump(const uint8_t* bytes, size_t length, uint32_t sequence, std::vector<Link>* links,
                        std::vector<Route>* routes, bool& done);

 private:
  // The sockets and what the main loop's drain reads; the loop holds it
  // weakly, so a drain under way when the monitor is destroyed elsewhere
  // keeps it alive.
  struct State;

  NetworkReachability(int eventFd, int queryFd);

  std::shared_ptr<State> state_;
};

}  // namespace plat
