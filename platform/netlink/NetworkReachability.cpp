/*
 * Derives reachability flags from the kernel's link and IPv4 route tables. Two netlink sockets
 * share the work: one joins the change groups and serves as a wake-up, the other carries dump
 * requests and their answers. A change wakes the main loop, which drains the event socket, dumps
 * links and routes afresh, reduces them to flags and hands these to the callback. Both sockets,
 * the callback and the watch live in a shared state whose mutex is held for a whole dump but not
 * while the callback runs.
 */
#include "platform/netlink/NetworkReachability.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/runloop/MainLoopReadWatch.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"

namespace plat {
namespace {

// Opens and binds a routing socket, or returns -1 with nothing left open. With `groups` zero it
// receives no change broadcasts, just the answers to its own requests.
int openRouteSocket(unsigned groups, bool nonBlocking) {
  int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | (nonBlocking ? SOCK_NONBLOCK : 0), NETLINK_ROUTE);
  if (fd < 0) return -1;
  sockaddr_nl local{};
  local.nl_family = AF_NETLINK;
  local.nl_groups = groups;
  if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof(local)) != 0) {
    close(fd);
    return -1;
  }
  if (!nonBlocking) {
    // A kernel that never answers must not hang the caller.
    timeval timeout{};
    timeout.tv_sec = 2;
    // The limit applies to each recv, so a dump in several parts may take longer in total. When it
    // expires, recv fails with EAGAIN and the dump is given up.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  }
  return fd;
}

bool openSockets(int& eventFd, int& queryFd) {
  eventFd = openRouteSocket(RTMGRP_LINK | RTMGRP_IPV4_ROUTE, true);
  queryFd = openRouteSocket(0, false);
  // Both sockets or none: the one that did open is closed again, and the caller sees -1 in both.
  if (eventFd < 0 || queryFd < 0) {
    if (eventFd >= 0) close(eventFd);
    if (queryFd >= 0) close(queryFd);
    eventFd = queryFd = -1;
    return false;
  }
  return true;
}

// PLATFORM_NETNS: a path, or a name under /run/netns.
std::string namespacePath() {
  const char* value = std::getenv("PLATFORM_NETNS");
  if (value == nullptr || *value == '\0') return {};
  std::string path(value);
  if (path.find('/') == std::string::npos) path = "/run/netns/" + path;
  return path;
}

bool isCellularName(const std::string& name) {
  // rfind from position 0 is a prefix test: "wwan0" matches, "xwwan0" does not.
  return name.rfind("wwan", 0) == 0 || name.rfind("rmnet", 0) == 0;
}

// Walks the attributes of one message body; false when one overruns it.
template <class F>
bool forEachAttribute(const uint8_t* bytes, size_t length, F&& f) {
  while (length >= sizeof(rtattr)) {
    rtattr attr;
    std::memcpy(&attr, bytes, sizeof(attr));
    // rta_len counts the attribute's own header. A smaller value would make the payload length
    // below wrap, and zero would keep the walk on the same spot.
    if (attr.rta_len < sizeof(rtattr) || attr.rta_len > length) return false;
    f(attr.rta_type, bytes + RTA_LENGTH(0), attr.rta_len - RTA_LENGTH(0));
    // Attributes start at multiples of four: one of length 9 is followed 12 bytes on. The last may
    // come without its padding, so a step that reaches the end stops the walk before `length` can
    // wrap.
    const size_t step = RTA_ALIGN(attr.rta_len);
    if (step >= length) break;
    bytes += step;
    length -= step;
  }
  return true;
}

}  // namespace

// Owns both descriptors and closes them with the last reference; a copy would close them a second
// time, hence no copying.
struct NetworkReachability::State {
  State(int eventFd, int queryFd) : eventFd(eventFd), queryFd(queryFd) {}
  ~State() {
    close(eventFd);
    close(queryFd);
  }
  State(const State&) = delete;
  State& operator=(const State&) = delete;

  std::optional<uint32_t> currentFlags();
  bool dump(uint16_t type, std::vector<Link>* links, std::vector<Route>* routes);
  void drainEvents();

  // Guards the callback, the watch, the sequence number and the exchange on queryFd.
  std::mutex mutex;
  const int eventFd;
  const int queryFd;
  uint32_t sequence = 1;
  Callback callback;
  std::shared_ptr<RunLoopFdWatch> watch;
};

std::unique_ptr<NetworkReachability> NetworkReachability::create() {
  int eventFd = -1;
  int queryFd = -1;
  const std::string ns = namespacePath();
  if (ns.empty()) {
    if (!openSockets(eventFd, queryFd)) return nullptr;
  } else {
    int nsFd = open(ns.c_str(), O_RDONLY | O_CLOEXEC);
    if (nsFd < 0) return nullptr;
    bool ok = false;
    // A socket keeps the namespace it was made in: make them on a thread of
    // their own that enters the namespace, so no other thread changes.
    std::thread maker([&] { ok = setns(nsFd, CLONE_NEWNET) == 0 && openSockets(eventFd, queryFd); });
    // The thread writes `ok` and both descriptors by reference, so they may be read only after the
    // join; nsFd too has to stay open until then.
    maker.join();
    close(nsFd);
    if (!ok) return nullptr;
  }
  return std::unique_ptr<NetworkReachability>(new NetworkReachability(eventFd, queryFd));
}

NetworkReachability::NetworkReachability(int eventFd, int queryFd)
    : state_(std::make_shared<State>(eventFd, queryFd)) {}

// The sockets close with the state, after any drain still under way.
NetworkReachability::~NetworkReachability() { unschedule(); }

bool NetworkReachability::setCallback(Callback callback) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->callback = std::move(callback);
  return true;
}

bool NetworkReachability::schedule() {
  // A strong reference in the handler would let the watch keep alive the very state that holds the
  // watch.
  std::weak_ptr<State> weak = state_;
  return scheduleReadWatch(state_->mutex, state_->watch, state_->eventFd, [weak] {
    if (std::shared_ptr<State> state = weak.lock()) state->drainEvents();
  });
}

bool NetworkReachability::unschedule() { return unscheduleReadWatch(state_->mutex, state_->watch); }

std::optional<uint32_t> NetworkReachability::currentFlags() { return state_->currentFlags(); }

void NetworkReachability::State::drainEvents() {
  uint8_t buffer[8192];
  while (true) {
    // The messages' contents are dropped; they merely say that something changed. Emptying the
    // queue first turns, say, five queued changes into one fresh read and one callback.
    ssize_t n = recv(eventFd, buffer, sizeof(buffer), MSG_DONTWAIT);
    if (n > 0) continue;
    // ENOBUFS: events were lost; the state is read afresh below anyway.
    if (n < 0 && (errno == EINTR || errno == ENOBUFS)) continue;
    break;
  }
  // Called before the lock below is taken: dump() locks the same mutex, which is not recursive.
  std::optional<uint32_t> flags = currentFlags();
  Callback copy;
  {
    std::lock_guard<std::mutex> lock(mutex);
    // The watch is gone if unschedule() ran during the dump; the callback must then stay silent.
    if (!watch) return;
    copy = callback;
  }
  // Runs on a copy and outside the lock, so the callback may itself call setCallback(),
  // unschedule() or currentFlags() without deadlock. A failed read is not reported.
  if (flags && copy) copy(*flags);
}

std::optional<uint32_t> NetworkReachability::State::currentFlags() {
  std::vector<Link> links;
  std::vector<Route> routes;
  // The two dumps are separate snapshots: an interface may appear or vanish between them.
  // flagsFor() copes by skipping a route whose interface is not among the links.
  if (!dump(RTM_GETLINK, &links, nullptr)) return std::nullopt;
  if (!dump(RTM_GETROUTE, nullptr, &routes)) return std::nullopt;
  return flagsFor(routes, links);
}

uint32_t NetworkReachability::flagsFor(const std::vector<Route>& defaultRoutes, const std::vector<Link>& links) {
  std::map<int, const Link*> byIndex;
  // Holds pointers into `links`, which stays unchanged for the whole call. For a repeated index
  // the last link wins.
  for (const Link& link : links) byIndex[link.index] = &link;
  bool usable = false;
  bool broad = false;
  for (const Route& route : defaultRoutes) {
    auto it = byIndex.find(route.outputInterface);
    if (it == byIndex.end()) continue;
    const Link& link = *it->second;
    if ((link.flags & IFF_UP) == 0 || (link.flags & IFF_RUNNING) == 0 || (link.flags & IFF_LOOPBACK) != 0) continue;
    usable = true;
    if (!isCellularName(link.name)) broad = true;
  }
  if (!usable) return 0;
  // With usable default routes over wwan0 and eth0 the result is kReachable, 2. With wwan0 alone
  // it is 2 | 1 << 18 = 262146.
  return broad ? kReachable : (kReachable | kIsWWAN);
}

bool NetworkReachability::State::dump(uint16_t type, std::vector<Link>* links, std::vector<Route>* routes) {
  // Held until the answer is complete, so two callers cannot take parts of each other's dump from
  // the one query socket. A setCallback() meanwhile waits.
  std::lock_guard<std::mutex> lock(mutex);
  struct {
    nlmsghdr header;
    union {
      ifinfomsg link;
      rtmsg route;
    } body;
  } request{};
  // A new number per request lets parseDump() pass over late answers to an earlier dump that was
  // given up.
  const uint32_t seq = ++sequence;
  // Covers just the union member in use: 16 + 16 = 32 bytes for links, 16 + 12 = 28 for routes.
  request.header.nlmsg_len = NLMSG_LENGTH(type == RTM_GETLINK ? sizeof(ifinfomsg) : sizeof(rtmsg));
  request.header.nlmsg_type = type;
  request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
  request.header.nlmsg_seq = seq;
  if (type == RTM_GETLINK) {
    request.body.link.ifi_family = AF_UNSPEC;
  } else {
    request.body.route.rtm_family = AF_INET;
  }
  sockaddr_nl kernel{};
  kernel.nl_family = AF_NETLINK;
  if (sendto(queryFd, &request, request.header.nlmsg_len, 0, reinterpret_cast<sockaddr*>(&kernel),
             sizeof(kernel)) < 0) {
    return false;
  }
  std::vector<uint8_t> buffer(32768);
  bool done = false;
  // The kernel spreads a long dump over several datagrams; `done` turns true at the message that
  // closes it.
  while (!done) {
    ssize_t n = recv(queryFd, buffer.data(), buffer.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (!parseDump(buffer.data(), static_cast<size_t>(n), seq, links, routes, done)) return false;
  }
  return true;
}

bool NetworkReachability::parseDump(const uint8_t* bytes, size_t length, uint32_t sequence, std::vector<Link>* links,
                                    std::vector<Route>* routes, bool& done) {
  while (length >= sizeof(nlmsghdr)) {
    nlmsghdr header;
    std::memcpy(&header, bytes, sizeof(header));
    // nlmsg_len includes the header, so a smaller value would make bodyLength wrap.
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > length) return false;
    const uint8_t* body = bytes + NLMSG_HDRLEN;
    const size_t bodyLength = header.nlmsg_len - NLMSG_HDRLEN;
    // Messages with another number are skipped, not refused. Otherwise a leftover NLMSG_DONE could
    // end this dump early with an incomplete list.
    if (header.nlmsg_seq == sequence) {
      if (header.nlmsg_type == NLMSG_DONE) {
        done = true;
        // The dump's own result: a kernel that cut the dump short says so here.
        int error = 0;
        if (bodyLength >= sizeof(int)) std::memcpy(&error, body, sizeof(error));
        return error >= 0;
      }
      if (header.nlmsg_type == NLMSG_ERROR) return false;
      if (header.nlmsg_type == RTM_NEWLINK && links != nullptr) {
        if (bodyLength < sizeof(ifinfomsg)) return false;
        ifinfomsg info;
        std::memcpy(&info, body, sizeof(info));
        Link link;
        link.index = info.ifi_index;
        link.flags = info.ifi_flags;
        const size_t offset = NLMSG_ALIGN(sizeof(ifinfomsg));
        if (bodyLength > offset &&
            !forEachAttribute(body + offset, bodyLength - offset, [&](unsigned short t, const uint8_t* p, size_t n) {
              // The attribute includes the terminating NUL: "eth0" arrives as 5 bytes and is
              // stored as 4 characters. strnlen also bounds a name that has no terminator.
              if (t == IFLA_IFNAME) link.name.assign(reinterpret_cast<const char*>(p), strnlen(reinterpret_cast<const char*>(p), n));
            })) {
          return false;
        }
        links->push_back(std::move(link));
      } else if (header.nlmsg_type == RTM_NEWROUTE && routes != nullptr) {
        if (bodyLength < sizeof(rtmsg)) return false;
        rtmsg info;
        std::memcpy(&info, body, sizeof(info));
        // The header field has just eight bits; when the RTA_TABLE attribute is present, its
        // 32-bit table number replaces it.
        uint32_t table = info.rtm_table;
        // Collected first and judged after the walk, so the result does not depend on whether the
        // table or the interface attribute comes first.
        std::vector<int> interfaces;
        const size_t offset = NLMSG_ALIGN(sizeof(rtmsg));
        bool ok = true;
        if (bodyLength > offset) {
          ok = forEachAttribute(body + offset, bodyLength - offset, [&](unsigned short t, const uint8_t* p, size_t n) {
            if (t == RTA_TABLE && n >= sizeof(uint32_t)) {
              std::memcpy(&table, p, sizeof(table));
            } else if (t == RTA_OIF && n >= sizeof(int)) {
              int oif;
              std::memcpy(&oif, p, sizeof(oif));
              interfaces.push_back(oif);
            } else if (t == RTA_MULTIPATH) {
              while (n >= sizeof(rtnexthop)) {
                rtnexthop hop;
                std::memcpy(&hop, p, sizeof(hop));
                if (hop.rtnh_len < sizeof(rtnexthop) || hop.rtnh_len > n) {
                  ok = false;
                  return;
                }
                // A multipath route names an interface per next hop: one split over eth0 and wwan0
                // adds two routes, and flagsFor() weighs both.
                interfaces.push_back(hop.rtnh_ifindex);
                const size_t step = RTNH_ALIGN(hop.rtnh_len);
                if (step >= n) break;
                p += step;
                n -= step;
              }
            }
          });
        }
        if (!ok) return false;
        if (info.rtm_family == AF_INET && info.rtm_dst_len == 0 && table == RT_TABLE_MAIN &&
            info.rtm_type == RTN_UNICAST) {
          for (int oif : interfaces) routes->push_back(Route{oif});
        }
      }
    }
    const size_t step = NLMSG_ALIGN(header.nlmsg_len);
    // The last message may lack its padding; stopping here keeps `length` from wrapping.
    if (step >= length) break;
    bytes += step;
    length -= step;
  }
  // The bytes were used up, but `done` may still be false; the caller then reads the next
  // datagram.
  return true;
}

}  // namespace plat
