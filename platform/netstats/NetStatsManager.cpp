/*
 * Turns kernel dumps of TCP sockets into added, counts and removed events for the sockets this
 * process holds. A poll requests an IPv4 and then an IPv6 dump on one netlink socket, parses the
 * replies, lists the process's descriptors to find the inodes it holds, and compares the result
 * with sources_, which lasts from poll to poll. noteClosingSocket hands final counts to the next
 * poll through a process-wide record under a mutex. The steps that can fail a poll come before
 * that record is taken and sources_ is changed, so a failed poll leaves both as they were.
 */
#include "platform/netstats/NetStatsManager.h"

#include <dirent.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <set>
#include <vector>

#include "platform/netstats/SockDiagReply.h"

namespace plat {
namespace {

// Takes the kernel's TCP state numbers as the dump carries them. A number outside 1 to 11, such as
// 0 or 12, gives "Unknown".
const char* stateName(uint8_t state) {
  switch (state) {
    case 1: return "Established";
    case 2: return "SynSent";
    case 3: return "SynReceived";
    case 4: return "FinWait1";
    case 5: return "FinWait2";
    case 6: return "TimeWait";
    case 7: return "Closed";
    case 8: return "CloseWait";
    case 9: return "LastAck";
    case 10: return "Listen";
    case 11: return "Closing";
    default: return "Unknown";
  }
}

// Sockets closed by their holder since the last poll: inode -> final state.
// Kept only while a manager exists to poll them: a process that never makes
// one (or has none now) would otherwise keep every socket it ever closed.
struct Closed {
  // Guards both the map and the manager count, since sockets may be closed on other threads than
  // the one that polls.
  std::mutex mutex;
  std::map<uint64_t, NetStatsManager::Socket> sockets;
  size_t managers = 0;
};
Closed& closed() {
  static Closed* c = new Closed;  // used by closing sockets until exit
  return *c;
}

// The kernel cuts this name to 15 characters. If the process is gone the file does not open and
// the name comes back empty.
std::string processName(int pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  std::getline(in, name);
  return name;
}

// inode -> pid for the sockets of this process (or of every readable one);
// none when the descriptors cannot be listed (none left to list them with).
std::optional<std::map<uint64_t, int>> socketOwners() {
  std::map<uint64_t, int> owners;
  const int self = static_cast<int>(::getpid());
  std::string dir = "/proc/" + std::to_string(self) + "/fd";
  DIR* d = ::opendir(dir.c_str());
  if (!d) return std::nullopt;
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart, so it
    // has to be zero before the call.
    errno = 0;
    dirent* e = ::readdir(d);
    if (!e) {
      // Saved because closedir may change errno, which poll() puts into its message.
      const int error = errno;
      ::closedir(d);
      if (error == 0) return owners;
      errno = error;
      return std::nullopt;
    }
    if (e->d_name[0] == '.') continue;
    char link[64];
    ssize_t n = ::readlinkat(dirfd(d), e->d_name, link, sizeof link - 1);
    // The prefix is 8 characters long, so more than 8 means something follows it. For
    // "socket:[12345]" the number is read from position 8 and stops at the bracket, giving 12345.
    if (n <= 8 || std::strncmp(link, "socket:[", 8) != 0) continue;
    link[n] = 0;
    // Duplicated descriptors of one socket share its inode and so end up as a single entry.
    owners[std::strtoull(link + 8, nullptr, 10)] = self;
  }
}

}  // namespace

StatusOr<std::unique_ptr<NetStatsManager>> NetStatsManager::create(NetStatsHandlers handlers) {
  int fd = ::socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
  if (fd < 0) return Status(StatusCode::kUnavailable, std::string("socket statistics: ") + std::strerror(errno));
  return std::unique_ptr<NetStatsManager>(new NetStatsManager(std::move(handlers), fd));
}

NetStatsManager::NetStatsManager(NetStatsHandlers handlers, int fd) : handlers_(std::move(handlers)), fd_(fd) {
  std::lock_guard<std::mutex> lock(closed().mutex);
  ++closed().managers;
}

NetStatsManager::~NetStatsManager() {
  ::close(fd_);
  std::lock_guard<std::mutex> lock(closed().mutex);
  if (--closed().managers == 0) closed().sockets.clear();
}

void NetStatsManager::noteClosingSocket(int fd) {
  {
    // With no manager the system calls below are spared. The lock is released before them, so
    // threads closing sockets do not hold each other up while they run.
    std::lock_guard<std::mutex> lock(closed().mutex);
    if (closed().managers == 0) return;
  }
  struct stat st;
  // The inode read here is the key that the dump and the /proc links use as well, so it must be
  // taken while the descriptor is still open.
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return;
  tcp_info info{};
  socklen_t length = sizeof info;
  // Fails on sockets that are not TCP, which are then not recorded. A kernel with a shorter
  // tcp_info leaves the tail of the zeroed info at 0.
  if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &length) != 0) return;
  Socket s;
  s.description.pid = static_cast<int>(::getpid());
  s.description.tcpState = "Closed";
  sockaddr_storage peer{};
  socklen_t peerLength = sizeof peer;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerLength) == 0) s.description.remote = peer;
  s.counts.txBytes = static_cast<int64_t>(info.tcpi_bytes_acked);
  s.counts.rxBytes = static_cast<int64_t>(info.tcpi_bytes_received);
  std::lock_guard<std::mutex> lock(closed().mutex);
  closed().sockets[st.st_ino] = s;
}

Status NetStatsManager::poll() {
  std::vector<SockDiagEntry> entries;
  // One dump is read to its end before the next family is requested, so the replies of the two do
  // not mix on fd_.
  for (uint8_t family : {AF_INET, AF_INET6}) {
    struct {
      nlmsghdr header;
      inet_diag_req_v2 request;
    } message{};
    message.header.nlmsg_len = sizeof message;
    message.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    message.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    message.request.sdiag_family = family;
    message.request.sdiag_protocol = IPPROTO_TCP;
    message.request.idiag_states = ~0u;
    // The mask has bit n - 1 for extension n: INET_DIAG_INFO is 2, so the value is 2. Without it
    // the entries would come back with no byte counts.
    message.request.idiag_ext = 1 << (INET_DIAG_INFO - 1);
    sockaddr_nl kernel{};
    kernel.nl_family = AF_NETLINK;
    if (::sendto(fd_, &message, sizeof message, 0, reinterpret_cast<sockaddr*>(&kernel), sizeof kernel) < 0) {
      return Status(StatusCode::kUnavailable, std::string("socket statistics request: ") + std::strerror(errno));
    }
    std::vector<uint8_t> buffer(64 * 1024);
    // A dump may span many datagrams. The parser sets done when it meets the closing message.
    for (bool done = false; !done;) {
      ssize_t n = ::recv(fd_, buffer.data(), buffer.size(), 0);
      if (n < 0) {
        if (errno == EINTR) continue;
        return Status(StatusCode::kUnavailable, std::string("socket statistics reply: ") + std::strerror(errno));
      }
      if (n == 0) break;
      Status s = parseSockDiagReply(buffer.data(), static_cast<size_t>(n), entries, done);
      if (!s.ok()) return s;
    }
  }

  // Without the owners every source would look closed, and come back as a
  // new one (its bytes counted again) once they can be read.
  const std::optional<std::map<uint64_t, int>> listed = socketOwners();
  if (!listed) return Status(StatusCode::kUnavailable, std::string("socket owners: ") + std::strerror(errno));
  const std::map<uint64_t, int>& owners = *listed;
  std::map<uint64_t, Socket> closedNow;
  {
    std::lock_guard<std::mutex> lock(closed().mutex);
    // Takes all records at once and leaves an empty map, so a socket closed from here on waits for
    // the next poll. The lock is not held while handlers run, which lets a handler close sockets
    // itself.
    closedNow.swap(closed().sockets);
  }
  std::set<uint64_t> present;
  for (const SockDiagEntry& e : entries) {
    // Sockets no longer tied to a descriptor, such as those in TIME_WAIT, have inode 0 and cannot
    // be matched to an owner.
    if (e.inode == 0) continue;
    auto owner = owners.find(e.inode);
    // A socket with a closing record is left out even if the dump still lists it, so that the last
    // loop removes it with its final counts.
    if (owner == owners.end() || closedNow.count(e.inode)) continue;
    present.insert(e.inode);
    // Keeps an existing entry as it is, so the ignored mark and the earlier counts survive from
    // poll to poll.
    auto [it, isNew] = sources_.try_emplace(e.inode);
    Socket& s = it->second;
    s.description.tcpState = stateName(e.state);
    s.description.remote = e.remote;
    s.description.interfaceIndex = static_cast<int>(e.interfaceIndex);
    if (e.hasInfo) {
      s.counts.txBytes = static_cast<int64_t>(e.bytesAcked);
      s.counts.rxBytes = static_cast<int64_t>(e.bytesReceived);
    }
    if (isNew) {
      s.description.pid = owner->second;
      s.description.processName = processName(owner->second);
      // Called only after the description is filled in, so the handler can already call describe()
      // for this source.
      if (handlers_.added) handlers_.added(e.inode);
    }
    // The handler may have dropped it.
    auto again = sources_.find(e.inode);
    if (again != sources_.end() && !again->second.ignored && handlers_.counts) {
      handlers_.counts(e.inode, again->second.counts);
    }
  }
  // Closed between two polls and never seen: reported whole.
  for (auto& [inode, s] : closedNow) {
    if (sources_.count(inode)) continue;
    s.description.processName = processName(s.description.pid);
    // The inode is not in present, so the loop below takes it out again: added, counts and removed
    // all come within this one poll.
    sources_[inode] = s;
    if (handlers_.added) handlers_.added(inode);
    auto it = sources_.find(inode);
    if (it != sources_.end() && !it->second.ignored && handlers_.counts) handlers_.counts(inode, it->second.counts);
  }
  for (auto it = sources_.begin(); it != sources_.end();) {
    if (present.count(it->first)) {
      ++it;
      continue;
    }
    auto c = closedNow.find(it->first);
    if (c != closedNow.end()) {
      // The larger value wins, so a source's totals never go backwards: 1000 at the last poll and
      // 1500 at the close give 1500.
      it->second.counts.txBytes = std::max(it->second.counts.txBytes, c->second.counts.txBytes);
      it->second.counts.rxBytes = std::max(it->second.counts.rxBytes, c->second.counts.rxBytes);
      it->second.description.tcpState = "Closed";
    }
    Socket last = it->second;
    uint64_t inode = it->first;
    // The entry is still in the map here, so describe() works inside the handler. It is erased
    // only afterwards.
    if (!last.ignored && handlers_.removed) handlers_.removed(inode, last.counts);
    it = sources_.erase(sources_.find(inode));
  }
  return Status();
}

std::optional<NetStatsDescription> NetStatsManager::describe(NetStatsSource source) const {
  auto it = sources_.find(source);
  if (it == sources_.end()) return std::nullopt;
  return it->second.description;
}

void NetStatsManager::removeSource(NetStatsSource source) {
  auto it = sources_.find(source);
  // Marked rather than erased: if it were erased, a socket that is still open would be added as
  // new at the next poll.
  if (it != sources_.end()) it->second.ignored = true;
}

}  // namespace plat
