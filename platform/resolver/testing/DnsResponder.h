// DnsResponder: a DNS server for tests on 127.0.0.1 (UDP, a port of its
// own). Every A query is answered with the IPv4 addresses it was given and
// every AAAA query with the IPv6 ones, whatever the name; with `silent` it
// reads queries and never answers. It counts the queries it read.
//
//   plat::testing::DnsResponder dns({"192.0.2.7"}, {"2001:db8::7"});
//   writeFile(root + "/etc/resolv.conf", dns.resolvConf());
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace plat::testing {

class DnsResponder {
 public:
  DnsResponder(std::vector<std::string> ipv4, std::vector<std::string> ipv6, bool silent = false)
      : ipv4_(std::move(ipv4)), ipv6_(std::move(ipv6)), silent_(silent) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
    if (::pipe2(stop_, O_CLOEXEC) != 0) stop_[0] = stop_[1] = -1;
    thread_ = std::thread([this] { serve(); });
  }
  ~DnsResponder() {
    char b = 0;
    (void)!::write(stop_[1], &b, 1);
    thread_.join();
    ::close(fd_);
    ::close(stop_[0]);
    ::close(stop_[1]);
  }

  uint16_t port() const { return port_; }
  int queries() const { return queries_.load(); }
  std::string resolvConf() const { return "nameserver 127.0.0.1 " + std::to_string(port_) + "\n"; }

 private:
  void serve() {
    for (;;) {
      pollfd p[2] = {{fd_, POLLIN, 0}, {stop_[0], POLLIN, 0}};
      if (::poll(p, 2, -1) < 0) continue;
      if (p[1].revents) return;
      uint8_t in[512];
      sockaddr_storage from{};
      socklen_t fromLen = sizeof from;
      ssize_t n = ::recvfrom(fd_, in, sizeof in, 0, reinterpret_cast<sockaddr*>(&from), &fromLen);
      if (n < 12) continue;
      ++queries_;
      if (silent_) continue;
      // Question: labels up to the zero byte, then type and class.
      size_t q = 12;
      while (q < static_cast<size_t>(n) && in[q] != 0) q += in[q] + 1;
      if (q + 5 > static_cast<size_t>(n)) continue;
      uint16_t type = static_cast<uint16_t>(in[q + 1] << 8 | in[q + 2]);
      std::vector<uint8_t> out(in, in + q + 5);
      out[2] = 0x81;  // response, recursion desired
      out[3] = 0x80;  // recursion available, no error
      std::vector<std::vector<uint8_t>> rdata;
      for (const auto& s : type == 1 ? ipv4_ : type == 28 ? ipv6_ : std::vector<std::string>{}) {
        std::vector<uint8_t> bytes(type == 1 ? 4 : 16);
        if (::inet_pton(type == 1 ? AF_INET : AF_INET6, s.c_str(), bytes.data()) == 1) rdata.push_back(bytes);
      }
      out[6] = 0;
      out[7] = static_cast<uint8_t>(rdata.size());
      out[8] = out[9] = out[10] = out[11] = 0;
      for (const auto& r : rdata) {
        uint8_t rr[] = {0xc0, 0x0c, 0, static_cast<uint8_t>(type), 0, 1, 0, 0, 0x0e, 0x10,
                        0, static_cast<uint8_t>(r.size())};
        out.insert(out.end(), rr, rr + sizeof rr);
        out.insert(out.end(), r.begin(), r.end());
      }
      ::sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), fromLen);
    }
  }

  std::vector<std::string> ipv4_, ipv6_;
  bool silent_;
  int fd_ = -1;
  int stop_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::atomic<int> queries_{0};
  std::thread thread_;
};

}  // namespace plat::testing
