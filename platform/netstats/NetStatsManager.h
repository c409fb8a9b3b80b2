// plat::NetStatsManager: per-connection byte counts of TCP sockets, from the
// kernel's socket statistics (NETLINK_SOCK_DIAG dumps with INET_DIAG_INFO).
//
// A source is one TCP socket (IPv4 or IPv6) that a process holds open; it is
// matched to its process through /proc/<pid>/fd (this process's own always,
// other processes' as far as /proc lets us read them). Nothing runs on its
// own: poll() makes one dump and reports, through the handlers, each new
// source, the counts of every known one, and the removal (with its last
// counts) of each source gone from the dump or no longer held by a process.
// A socket that platform/http closes reports its final TCP_INFO counts first
// (noteClosingSocket), so its last bytes are not lost between two polls.
//
// Not thread safe: one owner calls it from one queue; handlers run inside
// poll() and describe().
//
//   auto m = plat::NetStatsManager::create(handlers);
//   (*m)->poll();
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "platform/status/StatusOr.h"

namespace plat {

struct NetStatsCounts {
  int64_t txBytes = 0;  // bytes acknowledged by the peer
  int64_t rxBytes = 0;  // bytes received
};

struct NetStatsDescription {
  int pid = -1;  // -1: unknown
  std::string processName;
  std::string tcpState;  // "Established", "Closed", "SynSent", ...
  std::optional<sockaddr_storage> remote;
  int interfaceIndex = 0;
};

using NetStatsSource = uint64_t;  // the socket's inode

struct NetStatsHandlers {
  std::function<void(NetStatsSource)> added;
  std::function<void(NetStatsSource, const NetStatsCounts&)> counts;
  std::function<void(NetStatsSource, const NetStatsCounts&)> removed;
};

class NetStatsManager {
 public:
  static StatusOr<std::unique_ptr<NetStatsManager>> create(NetStatsHandlers handlers);
  ~NetStatsManager();

  // One dump: added, counts and removed as described above. A dump that
  // fails, or a process whose descriptors cannot be listed (none left),
  // fails the poll and reports nothing.
  Status poll();
  // The source's description as of the last poll; none for an unknown source.
  std::optional<NetStatsDescription> describe(NetStatsSource source) const;
  // Forget a source: no more events for it.
  void removeSource(NetStatsSource source);

  // Called with a TCP socket just before it is closed: keeps its final counts
  // for the next poll of a manager (the first to poll takes them), while one
  // exists; with none, nothing is kept. Thread safe; any process-wide caller.
  static void noteClosingSocket(int fd);

  struct Socket {
    NetStatsDescription description;
    NetStatsCounts counts;
    bool ignored = false;
  };

 private:
  explicit NetStatsManager(NetStatsHandlers handlers, int fd);
  NetStatsHandlers handlers_;
  int fd_;
  std::map<NetStatsSource, Socket> sources_;
};

}  // namespace plat
