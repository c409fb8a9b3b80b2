/*
 * Checks the manager against real loopback connections, with ss as the independent measure of the
 * byte counts. Pair makes one connection with both ends in this process, and Recorder keeps the
 * events that poll() delivers. The tests then step through polls, closes, removed sources and a
 * shortage of descriptors, comparing what was recorded before and after. Other sockets of the
 * process may show up as sources too, so a test that needs one socket looks it up by its remote
 * port.
 */
#include "platform/netstats/NetStatsManager.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/testing/Eventually.h"

namespace plat {
namespace {

uint16_t localPort(int fd) {
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  return ntohs(a.sin_port);
}

// bytes_acked and bytes_received of the one socket with this local port, as ss prints them.
std::map<std::string, int64_t> ssCounts(uint16_t port) {
  std::string command = "ss -tinH 'sport = :" + std::to_string(port) + "' 2>/dev/null";
  std::map<std::string, int64_t> out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  std::string text;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, p)) text += buffer;
  ::pclose(p);
  // A key that ss did not print is left out of the map, which is why the caller checks for two
  // entries. Reading stops at the first character after the digits, so "bytes_acked:1000 " gives
  // 1000.
  for (const char* key : {"bytes_acked:", "bytes_received:"}) {
    size_t at = text.find(key);
    if (at != std::string::npos) out[key] = std::stoll(text.substr(at + std::strlen(key)));
  }
  return out;
}

struct Pair {
  Pair() {
    listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    inet_pton(AF_INET, "127.0.0.2", &a.sin_addr);
    ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::listen(listener, 1);
    socklen_t len = sizeof a;
    ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    // The connect completes against the listener's backlog before accept is called, so one thread
    // can make both ends.
    client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ::connect(client, reinterpret_cast<sockaddr*>(&a), sizeof a);
    server = ::accept(listener, nullptr, nullptr);
    serverPort = ntohs(a.sin_port);
  }
  ~Pair() {
    // A test that closes the client itself sets it to -1, because the number may have been given
    // to another descriptor since.
    if (client >= 0) ::close(client);
    ::close(server);
    ::close(listener);
  }
  // Sends up bytes to the server and down bytes back, reading each direction to its end. Writing
  // and reading share one thread, so the amounts must fit in the socket buffers. The replies are
  // read into a buffer of up bytes, so up has to be above zero when down is.
  void exchange(size_t up, size_t down) {
    std::string bytes(std::max(up, down), 'n');
    ASSERT_EQ(::write(client, bytes.data(), up), static_cast<ssize_t>(up));
    std::string got(up, 0);
    size_t read = 0;
    while (read < up) read += static_cast<size_t>(::read(server, got.data() + read, up - read));
    ASSERT_EQ(::write(server, bytes.data(), down), static_cast<ssize_t>(down));
    read = 0;
    while (read < down) read += static_cast<size_t>(::read(client, got.data(), std::min(up, down - read)));
  }
  int listener, client, server;
  uint16_t serverPort;
};

// The handlers hold a pointer to this object, so it must stay in place and outlive the manager's
// last poll. The maps keep the latest counts for a source, while added is a list, so a source
// added twice makes it longer.
struct Recorder {
  std::map<NetStatsSource, NetStatsCounts> counts, removed;
  std::vector<NetStatsSource> added;
  NetStatsHandlers handlers() {
    NetStatsHandlers h;
    h.added = [this](NetStatsSource s) { added.push_back(s); };
    h.counts = [this](NetStatsSource s, const NetStatsCounts& c) { counts[s] = c; };
    h.removed = [this](NetStatsSource s, const NetStatsCounts& c) { removed[s] = c; };
    return h;
  }
};

TEST(NetStatsManagerTest, CountsMatchTheKernelsAndClosingKeepsTheLastOnes) {
  Pair pair;
  pair.exchange(1000, 300);
  Recorder r;
  auto manager = NetStatsManager::create(r.handlers());
  ASSERT_TRUE(manager.ok()) << manager.status().message();
  NetStatsSource client = 0;
  // Only the client has the server's port as its remote port; the accepted end sees the client's
  // own port instead. The inode found is kept in client, for use after the socket has closed.
  auto clientCounts = [&] {
    for (auto& [s, c] : r.counts) {
      auto d = (*manager)->describe(s);
      if (d && d->remote && ntohs(reinterpret_cast<const sockaddr_in&>(*d->remote).sin_port) == pair.serverPort) {
        client = s;
        return c;
      }
    }
    return NetStatsCounts{};
  };
  // Acknowledgements may trail the reads by a moment.
  ASSERT_TRUE(testing::eventually([&] {
    EXPECT_TRUE((*manager)->poll().ok());
    return clientCounts().txBytes >= 1000;
  }));
  auto d = (*manager)->describe(client);
  ASSERT_TRUE(d);
  EXPECT_EQ(d->pid, ::getpid());
  EXPECT_EQ(d->tcpState, "Established");
  auto ss = ssCounts(localPort(pair.client));
  ASSERT_EQ(ss.size(), 2u) << "ss -tin shows both counts";
  EXPECT_EQ(clientCounts().txBytes, ss["bytes_acked:"]);
  EXPECT_EQ(clientCounts().rxBytes, ss["bytes_received:"]);
  EXPECT_EQ(clientCounts().rxBytes, 300);

  // Bytes after the last poll, then the close: the close hands in the final counts.
  pair.exchange(500, 50);
  // Waits through ss and not through poll(), since a poll would already pick up the new bytes and
  // the closing record would have nothing left to prove.
  ASSERT_TRUE(testing::eventually([&] { return ssCounts(localPort(pair.client))["bytes_acked:"] >= 1500; }));
  NetStatsManager::noteClosingSocket(pair.client);
  ::close(pair.client);
  pair.client = -1;
  ASSERT_TRUE((*manager)->poll().ok());
  ASSERT_EQ(r.removed.count(client), 1u);
  // 1000 + 500 bytes went up in the two exchanges and 300 + 50 came down. The last poll had seen
  // only the first exchange, so the rest can come only from the closing record.
  EXPECT_GE(r.removed[client].txBytes, 1500);
  EXPECT_EQ(r.removed[client].rxBytes, 350);
  // Gone means gone: no more events for it.
  r.removed.clear();
  ASSERT_TRUE((*manager)->poll().ok());
  EXPECT_EQ(r.removed.count(client), 0u);
}

// With no manager to poll them, closed sockets are not kept, so a later
// manager does not take them for sockets of its own time.
TEST(NetStatsManagerTest, ASocketClosedWhileNoManagerExistsIsNotKept) {
  Pair pair;
  pair.exchange(100, 10);
  // The manager count is zero here, so this call returns before it looks at the descriptor.
  NetStatsManager::noteClosingSocket(pair.client);
  ::close(pair.client);
  pair.client = -1;
  Recorder r;
  auto manager = NetStatsManager::create(r.handlers());
  ASSERT_TRUE(manager.ok()) << manager.status().message();
  ASSERT_TRUE((*manager)->poll().ok());
  for (NetStatsSource s : r.added) {
    auto d = (*manager)->describe(s);
    ASSERT_TRUE(d);
    // The listener and the accepted end are still open and may rightly be added. Only a closed
    // socket towards the server's port would be the one noted before the manager existed.
    const bool toServer =
        d->remote && ntohs(reinterpret_cast<const sockaddr_in&>(*d->remote).sin_port) == pair.serverPort;
    EXPECT_FALSE(toServer && d->tcpState == "Closed");
  }
}

// A manager that has polled once and seen sockets; null (with a failure) otherwise.
std::unique_ptr<NetStatsManager> polledManager(Recorder& r) {
  // The manager returned still points into r, so callers declare the recorder first, which makes
  // it the later of the two to be destroyed.
  auto manager = NetStatsManager::create(r.handlers());
  if (!manager.ok()) {
    ADD_FAILURE() << manager.status().message();
    return nullptr;
  }
  EXPECT_TRUE((*manager)->poll().ok());
  EXPECT_FALSE(r.added.empty());
  return std::move(*manager);
}

TEST(NetStatsManagerTest, ARemovedSourceIsSilentUntilItGoes) {
  Pair pair;
  Recorder r;
  auto manager = polledManager(r);
  ASSERT_TRUE(manager && !r.added.empty());
  for (auto s : r.added) manager->removeSource(s);
  size_t known = r.added.size();
  // Emptied so that only counts from the next poll can fill it.
  r.counts.clear();
  ASSERT_TRUE(manager->poll().ok());
  EXPECT_TRUE(r.counts.empty());
  // The sockets are still open and in the dump, so this holds only because removeSource leaves
  // their entries in place.
  EXPECT_EQ(r.added.size(), known) << "not added again";
}

// With every descriptor in use the process's sockets cannot be listed: that
// poll fails instead of reporting them all closed, which would have them
// added again afterwards and their bytes counted twice.
TEST(NetStatsManagerTest, UnlistableSocketsFailThePollAndStayKnown) {
  Pair pair;
  Recorder r;
  auto manager = polledManager(r);
  ASSERT_TRUE(manager && !r.added.empty());
  const size_t known = r.added.size();

  rlimit was{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &was), 0);
  int highest = 0;
  for (int fd = 0; fd < 4096; ++fd) {
    if (::fcntl(fd, F_GETFD) != -1) highest = fd;
  }
  rlimit tight = was;
  // No descriptor at or above this limit can be opened, so only gaps below the highest open one
  // remain. With 0, 1, 2 and 5 open the limit is 6, and the dup loop fills 3 and 4.
  tight.rlim_cur = static_cast<rlim_t>(highest + 1);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
  std::vector<int> fillers;  // the gaps below the limit
  for (int fd; (fd = ::dup(0)) >= 0;) fillers.push_back(fd);
  // The manager's netlink socket is already open, so the dumps still work and it is the listing of
  // /proc that fails.
  const Status starved = manager->poll();
  // The descriptors and the limit are given back before the checks, as the next poll has to open
  // the directory again.
  for (int fd : fillers) ::close(fd);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &was), 0);

  EXPECT_FALSE(starved.ok());
  EXPECT_TRUE(r.removed.empty()) << "nothing closed";
  ASSERT_TRUE(manager->poll().ok());
  EXPECT_TRUE(r.removed.empty());
  EXPECT_EQ(r.added.size(), known) << "not added again";
}

}  // namespace
}  // namespace plat
