/*
 * Reads one datagram of a socket statistics dump and appends an entry for each IPv4 or IPv6 socket
 * in it. The caller passes the same entries and done for datagram after datagram until done is set
 * or a status fails. Entries appended before a failure stay in the vector, so the caller has to
 * disregard them then.
 */
#include "platform/netstats/SockDiagReply.h"

#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>

#include <cstring>
#include <string>

namespace plat {

Status parseSockDiagReply(const uint8_t* data, size_t size, std::vector<SockDiagEntry>& entries, bool& done) {
  size_t offset = 0;
  while (offset + sizeof(nlmsghdr) <= size) {
    nlmsghdr header;
    std::memcpy(&header, data + offset, sizeof header);
    // The lower bound also keeps the loop moving, as a length of 0 would leave offset where it is.
    // The loop condition ensures that size - offset does not wrap.
    if (header.nlmsg_len < sizeof(nlmsghdr) || header.nlmsg_len > size - offset) {
      return Status(StatusCode::kDataLoss, "netlink message of bad length " + std::to_string(header.nlmsg_len));
    }
    const uint8_t* body = data + offset + NLMSG_HDRLEN;
    size_t bodySize = header.nlmsg_len > NLMSG_HDRLEN ? header.nlmsg_len - NLMSG_HDRLEN : 0;
    // Advanced before the type is looked at, so a continue below goes on to the next message.
    offset += NLMSG_ALIGN(header.nlmsg_len);
    if (header.nlmsg_type == NLMSG_DONE) {
      // Set even when the closing message carries an error. A message too short to hold the result
      // counts as success.
      done = true;
      // The dump's own result: a kernel that cut the dump short says so here.
      int error = 0;
      if (bodySize >= sizeof(int)) std::memcpy(&error, body, sizeof error);
      if (error < 0) {
        return Status(StatusCode::kUnavailable,
                      "socket statistics dump ended early: " + std::to_string(-static_cast<int64_t>(error)));
      }
      return Status();
    }
    if (header.nlmsg_type == NLMSG_ERROR) {
      int error = 0;
      if (bodySize >= sizeof(int)) std::memcpy(&error, body, sizeof error);
      // Negated in 64 bits: INT_MIN has no 32-bit negation.
      return Status(StatusCode::kUnavailable,
                    "socket statistics dump failed: " + std::to_string(-static_cast<int64_t>(error)));
    }
    if (header.nlmsg_type != SOCK_DIAG_BY_FAMILY) continue;
    if (bodySize < sizeof(inet_diag_msg)) return Status(StatusCode::kDataLoss, "short inet_diag message");
    inet_diag_msg msg;
    std::memcpy(&msg, body, sizeof msg);
    SockDiagEntry entry;
    entry.family = msg.idiag_family;
    entry.state = msg.idiag_state;
    entry.inode = msg.idiag_inode;
    entry.interfaceIndex = msg.id.idiag_if;
    if (msg.idiag_family == AF_INET) {
      auto& a = reinterpret_cast<sockaddr_in&>(entry.remote);
      a.sin_family = AF_INET;
      // Both sides hold the port in network byte order, so it is copied without conversion.
      a.sin_port = msg.id.idiag_dport;
      std::memcpy(&a.sin_addr, msg.id.idiag_dst, 4);
    } else if (msg.idiag_family == AF_INET6) {
      auto& a = reinterpret_cast<sockaddr_in6&>(entry.remote);
      a.sin6_family = AF_INET6;
      a.sin6_port = msg.id.idiag_dport;
      std::memcpy(&a.sin6_addr, msg.id.idiag_dst, 16);
    } else {
      continue;
    }
    size_t at = NLMSG_ALIGN(sizeof(inet_diag_msg));
    while (at + sizeof(rtattr) <= bodySize) {
      rtattr attribute;
      std::memcpy(&attribute, body + at, sizeof attribute);
      // A length of at least 4 keeps the loop moving and keeps the subtraction of RTA_LENGTH(0)
      // below from wrapping.
      if (attribute.rta_len < sizeof(rtattr) || attribute.rta_len > bodySize - at) {
        return Status(StatusCode::kDataLoss, "socket statistics attribute of bad length");
      }
      if (attribute.rta_type == INET_DIAG_INFO) {
        tcp_info info{};
        size_t length = attribute.rta_len - RTA_LENGTH(0);
        // Copies the smaller of the two sizes: a longer record from a newer kernel is cut, a
        // shorter one leaves the rest of info zero.
        std::memcpy(&info, body + at + RTA_LENGTH(0), std::min(length, sizeof info));
        // Older kernels send a shorter record: counts they lack stay 0.
        if (length >= offsetof(tcp_info, tcpi_bytes_received) + sizeof(info.tcpi_bytes_received)) {
          entry.hasInfo = true;
          entry.bytesAcked = info.tcpi_bytes_acked;
          entry.bytesReceived = info.tcpi_bytes_received;
        }
      }
      at += RTA_ALIGN(attribute.rta_len);
    }
    entries.push_back(entry);
  }
  // Padding may carry offset past size, as when a last message of 21 bytes moves it to 24, and
  // that is accepted. Fewer than 16 bytes left over cannot hold a header and fail the parse.
  if (offset != size && offset < size) return Status(StatusCode::kDataLoss, "trailing bytes in netlink reply");
  return Status();
}

}  // namespace plat
