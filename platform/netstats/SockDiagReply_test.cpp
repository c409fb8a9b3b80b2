/*
 * Builds netlink replies byte by byte and checks what parseSockDiagReply makes of them.
 * socketEntry puts an inet_diag_msg and one INET_DIAG_INFO attribute into a message, and the tests
 * join such messages into a single buffer. One test reads a complete dump; the other puts cut,
 * malformed or failed messages after a good entry, then damages an attribute's length.
 */
#include "platform/netstats/SockDiagReply.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <linux/inet_diag.h>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/tcp.h>
#include <netinet/in.h>

#include <cstring>

namespace plat {
namespace {

void append(std::vector<uint8_t>& out, const void* p, size_t n) {
  auto* b = static_cast<const uint8_t*>(p);
  out.insert(out.end(), b, b + n);
  // Padding is counted from the start of `out`, so a part lands aligned only because the parts
  // before it were padded too.
  out.resize(NLMSG_ALIGN(out.size()));
}

std::vector<uint8_t> message(uint16_t type, const std::vector<uint8_t>& body) {
  nlmsghdr h{};
  // The length covers header and body but not the padding added below: a 4-byte body gives 16 + 4
  // = 20.
  h.nlmsg_len = static_cast<uint32_t>(NLMSG_HDRLEN + body.size());
  h.nlmsg_type = type;
  std::vector<uint8_t> out;
  append(out, &h, sizeof h);
  out.insert(out.end(), body.begin(), body.end());
  out.resize(NLMSG_ALIGN(out.size()));
  return out;
}

std::vector<uint8_t> socketEntry(uint32_t inode, const char* peer, uint16_t port, uint64_t acked, uint64_t received,
                                 size_t infoLength = sizeof(tcp_info)) {
  inet_diag_msg msg{};
  msg.idiag_family = AF_INET;
  msg.idiag_state = 1;
  msg.idiag_inode = inode;
  msg.id.idiag_dport = htons(port);
  inet_pton(AF_INET, peer, msg.id.idiag_dst);
  std::vector<uint8_t> body;
  append(body, &msg, sizeof msg);
  tcp_info info{};
  info.tcpi_bytes_acked = acked;
  info.tcpi_bytes_received = received;
  rtattr a{};
  // RTA_LENGTH adds the 4-byte attribute header, so an infoLength of 40 gives 44.
  a.rta_len = static_cast<unsigned short>(RTA_LENGTH(infoLength));
  a.rta_type = INET_DIAG_INFO;
  std::vector<uint8_t> attr;
  attr.insert(attr.end(), reinterpret_cast<uint8_t*>(&a), reinterpret_cast<uint8_t*>(&a) + sizeof a);
  // infoLength must not exceed sizeof(tcp_info). A shorter one cuts the record's end: at 40 bytes
  // both byte counters, which start at offset 120, are left out.
  attr.insert(attr.end(), reinterpret_cast<uint8_t*>(&info), reinterpret_cast<uint8_t*>(&info) + infoLength);
  body.insert(body.end(), attr.begin(), attr.end());
  return message(SOCK_DIAG_BY_FAMILY, body);
}

TEST(SockDiagReplyTest, ReadsEntriesAndTheirCounts) {
  auto bytes = socketEntry(77, "127.0.0.2", 8080, 1500, 300);
  auto second = socketEntry(78, "127.0.0.1", 443, 1, 2, 40);  // an old kernel's short record
  bytes.insert(bytes.end(), second.begin(), second.end());
  auto done = message(NLMSG_DONE, std::vector<uint8_t>(4, 0));
  bytes.insert(bytes.end(), done.begin(), done.end());

  std::vector<SockDiagEntry> entries;
  bool finished = false;
  ASSERT_TRUE(parseSockDiagReply(bytes.data(), bytes.size(), entries, finished).ok());
  EXPECT_TRUE(finished);
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].inode, 77u);
  EXPECT_TRUE(entries[0].hasInfo);
  EXPECT_EQ(entries[0].bytesAcked, 1500u);
  EXPECT_EQ(entries[0].bytesReceived, 300u);
  auto& peer = reinterpret_cast<const sockaddr_in&>(entries[0].remote);
  EXPECT_EQ(ntohs(peer.sin_port), 8080);
  EXPECT_EQ(peer.sin_addr.s_addr, inet_addr("127.0.0.2"));
  // The short record still yields an entry; only its counts are missing.
  EXPECT_FALSE(entries[1].hasInfo);
}

TEST(SockDiagReplyTest, BadBytesAreErrorsThatKeepWhatWasRead) {
  auto good = socketEntry(5, "127.0.0.1", 1, 1, 1);
  // Each tail follows one good entry, so exactly one entry must survive the error. The cut message
  // keeps its whole 16-byte header, but its length field promises more than the 30 bytes present.
  // The lowest code matters because a 32-bit int cannot hold its negation.
  struct Case {
    const char* what;
    std::vector<uint8_t> tail;
  } cases[] = {
      {"cut message", std::vector<uint8_t>(good.begin(), good.begin() + 30)},
      {"short body", message(SOCK_DIAG_BY_FAMILY, std::vector<uint8_t>(8, 0))},
      {"kernel error", message(NLMSG_ERROR, std::vector<uint8_t>{0xf3, 0xff, 0xff, 0xff})},
      {"kernel error of the lowest code", message(NLMSG_ERROR, std::vector<uint8_t>{0, 0, 0, 0x80})},
      {"dump ended by an error", message(NLMSG_DONE, std::vector<uint8_t>{0xa6, 0xff, 0xff, 0xff})},
  };
  for (auto& c : cases) {
    std::vector<uint8_t> bytes = good;
    bytes.insert(bytes.end(), c.tail.begin(), c.tail.end());
    std::vector<SockDiagEntry> entries;
    bool done = false;
    EXPECT_FALSE(parseSockDiagReply(bytes.data(), bytes.size(), entries, done).ok()) << c.what;
    EXPECT_EQ(entries.size(), 1u) << c.what;
  }
  // An attribute claiming more than its message holds.
  auto bad = socketEntry(6, "127.0.0.1", 1, 1, 1);
  // Offset of the attribute's rta_len: 16 bytes of message header plus the 72 of inet_diag_msg, so
  // 88.
  size_t attr = NLMSG_HDRLEN + NLMSG_ALIGN(sizeof(inet_diag_msg));
  // On a little-endian host these two bytes make rta_len 0x7fff, or 32767, far past the message's
  // end.
  bad[attr] = 0xff;
  bad[attr + 1] = 0x7f;
  std::vector<SockDiagEntry> entries;
  bool done = false;
  EXPECT_FALSE(parseSockDiagReply(bad.data(), bad.size(), entries, done).ok());
  // The socket's own fields were readable, yet a bad attribute must keep the whole entry out.
  EXPECT_TRUE(entries.empty());
}

}  // namespace
}  // namespace plat
