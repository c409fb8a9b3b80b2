// ResolverConfig: the name servers of a resolv.conf text.
//
// Only "nameserver" lines count; each names an IPv4 or IPv6 address and
// optionally a port, as a second word ("nameserver 127.0.0.1 5353") or in
// the address ("127.0.0.1:5353", "[::1]:5353"). Lines that do not parse are
// skipped; the rest of the file (search, options) is not read.
//
//   auto servers = plat::parseResolverConfig(text);
//   std::string csv = plat::nameServersCsv(servers);   // "127.0.0.1:5353,[::1]:53"
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace plat {

struct NameServer {
  std::string address;  // numeric, without brackets
  bool ipv6 = false;
  uint16_t port = 53;
};

std::vector<NameServer> parseResolverConfig(std::string_view text);
// The form c-ares takes for servers with ports.
std::string nameServersCsv(const std::vector<NameServer>& servers);

}  // namespace plat
