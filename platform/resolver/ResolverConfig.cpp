/*
 * Turns resolv.conf text into a list of name servers and that list into one comma-separated
 * string. Each line is cut at its comment, split into words and handed on as address and optional
 * port; a line that fails at any step adds nothing, and the next is still read. An address is
 * accepted only when inet_pton reads it.
 */
#include "platform/resolver/ResolverConfig.h"

#include <arpa/inet.h>
#include <netinet/in.h>

#include <charconv>

#include "platform/text/Words.h"

namespace plat {
namespace {

// The whole text must be digits: "5353x" stops from_chars early and fails, as does an empty text.
// The range is checked before the cast, since 65536 would become 0 in 16 bits. On failure port is
// left alone.
bool parsePort(std::string_view text, uint16_t& port) {
  unsigned value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) return false;
  port = static_cast<uint16_t>(value);
  return true;
}

bool numeric(const std::string& address, bool& ipv6) {
  // inet_pton stops at a NUL byte, which would then end the server list
  // handed on as text.
  if (address.find('\0') != std::string::npos) return false;
  // Large enough for either family; only the return value of inet_pton is used.
  in6_addr buffer;
  if (inet_pton(AF_INET, address.c_str(), &buffer) == 1) {
    ipv6 = false;
    return true;
  }
  if (inet_pton(AF_INET6, address.c_str(), &buffer) == 1) {
    ipv6 = true;
    return true;
  }
  return false;
}

// With no port given, server.port keeps its default of 53. A port given both in the address and as
// a word is refused.
bool parseServer(std::string_view address, std::string_view portWord, NameServer& server) {
  if (!portWord.empty() && !parsePort(portWord, server.port)) return false;
  if (!address.empty() && address.front() == '[') {
    size_t close = address.find(']');
    if (close == std::string_view::npos) return false;
    std::string_view rest = address.substr(close + 1);
    if (!rest.empty()) {
      if (rest.front() != ':' || !portWord.empty() || !parsePort(rest.substr(1), server.port)) return false;
    }
    // For "[::1]:5300" close is 4, so this takes three characters, "::1", and rest was ":5300".
    // Brackets around an IPv4 address are refused below.
    server.address = std::string(address.substr(1, close - 1));
    return numeric(server.address, server.ipv6) && server.ipv6;
  }
  size_t colon = address.find(':');
  // An address with two or more colons, such as "fe80::1", is left whole and read as IPv6 without
  // a port.
  if (colon != std::string_view::npos && address.find(':', colon + 1) == std::string_view::npos) {
    // One colon: IPv4 with a port.
    if (!portWord.empty() || !parsePort(address.substr(colon + 1), server.port)) return false;
    address = address.substr(0, colon);
  }
  server.address = std::string(address);
  return numeric(server.address, server.ipv6);
}

}  // namespace

std::vector<NameServer> parseResolverConfig(std::string_view text) {
  std::vector<NameServer> servers;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (size_t hash = line.find_first_of("#;"); hash != std::string_view::npos) line = line.substr(0, hash);
    auto w = text::words(line);
    if (w.size() < 2 || w.size() > 3 || w[0] != "nameserver") continue;
    // Made anew for each line, because parseServer may fill in part of it before it fails.
    NameServer server;
    if (parseServer(w[1], w.size() == 3 ? w[2] : std::string_view(), server)) servers.push_back(server);
  }
  return servers;
}

std::string nameServersCsv(const std::vector<NameServer>& servers) {
  std::string csv;
  for (const auto& s : servers) {
    if (!csv.empty()) csv += ',';
    // The brackets keep the colons of an IPv6 address apart from the one before the port.
    csv += s.ipv6 ? "[" + s.address + "]" : s.address;
    csv += ':' + std::to_string(s.port);
  }
  return csv;
}

}  // namespace plat
