// GCC 12 at -O2/-O3 reports -Wstringop-overflow inside std::vector::insert
// of a few bytes at end() (inlined down to memmove): a false positive in the
// standard library, a known GCC 12 fault, not one here.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
#include "geofixd/Daemon/Core/GXDaemonPortServer.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "geofixd/Daemon/Utilities/GXDaemonSettings.h"
#include "platform/ipc/SeqpacketPort.h"
#include "platform/ipc/testing/PortReports.h"
#include "platform/paths/Paths.h"
#include "platform/plist/Plist.h"
#include "platform/testing/ScopedPlatformRoot.h"

namespace {

using Bytes = std::vector<uint8_t>;

uint32_t r4(uint32_t n) { return (n + 3) & ~3u; }
void put32(Bytes& b, uint32_t v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  b.insert(b.end(), p, p + 4);
}
void put64(Bytes& b, uint64_t v) {
  const auto* p = reinterpret_cast<const uint8_t*>(&v);
  b.insert(b.end(), p, p + 8);
}
uint32_t get32(const Bytes& b, size_t at) {
  uint32_t v;
  std::memcpy(&v, b.data() + at, 4);
  return v;
}

Bytes header(int32_t id, uint32_t bits = 0x13) {
  Bytes b;
  put32(b, bits);
  put32(b, 0);  // size: set by the server from the datagram
  put32(b, 0x55);
  put32(b, 0);
  put32(b, 0);
  put32(b, static_cast<uint32_t>(id));
  return b;
}
void ndr(Bytes& b) { b.insert(b.end(), {0, 0, 0, 0, 1, 0, 0, 0}); }

Bytes simple(int n, const Bytes& args = {}, uint32_t bits = 0x13) {
  Bytes b = header(kGXDaemonPortFirstId + n, bits);
  if (!args.empty()) {
    ndr(b);
    b.insert(b.end(), args.begin(), args.end());
  }
  const uint32_t size = static_cast<uint32_t>(b.size());
  std::memcpy(b.data() + 4, &size, 4);
  return b;
}

// A string argument of `length` characters and its NUL; `count` overrides
// the count word.
Bytes str(uint32_t length, int64_t count = -1) {
  Bytes b;
  put32(b, 0);
  put32(b, count < 0 ? length + 1 : static_cast<uint32_t>(count));
  for (uint32_t i = 0; i < length; ++i) b.push_back('a' + i % 26);
  b.push_back(0);
  b.resize(8 + r4(length + 1), 0);
  return b;
}
Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const auto& p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}
Bytes word(uint32_t v) {
  Bytes b;
  put32(b, v);
  return b;
}

// A complex request: descriptor, record, `args`, then the block bytes.
Bytes complexRequest(int n, const Bytes& block, uint32_t descriptorSize, const Bytes& args, uint8_t type = 1) {
  Bytes b = header(kGXDaemonPortFirstId + n, 0x80000013);
  put32(b, 1);
  put64(b, 0x1111);
  b.insert(b.end(), {0, 1, 0, type});
  put32(b, descriptorSize);
  ndr(b);
  b.insert(b.end(), args.begin(), args.end());
  const uint32_t size = static_cast<uint32_t>(b.size());
  std::memcpy(b.data() + 4, &size, 4);
  b.insert(b.end(), block.begin(), block.end());
  return b;
}

struct Answer {
  bool dispatched;
  int32_t id;
  int32_t code;
  uint32_t size;
  plat::ipc::PortRequest request;
};

Answer serve(const Bytes& datagram, void (*tamper)(plat::ipc::PortRequest&) = nullptr) {
  plat::ipc::PortRequest request;
  auto result = plat::ipc::PortDatagram::parse(datagram.data(), datagram.size(), kGXDaemonPortMaxRequestSize,
                                               1 << 20, 9, 1, nullptr, request);
  EXPECT_EQ(result, plat::ipc::PortDatagram::Result::kMessage);
  if (tamper) tamper(request);
  plat::ipc::PortReply reply;
  reply.bytes.assign(kGXDaemonPortMaxReplySize, 0);
  const bool dispatched = GXDaemonPortServer(request, reply);
  return {dispatched, static_cast<int32_t>(get32(reply.bytes, 20)), static_cast<int32_t>(get32(reply.bytes, 32)),
          get32(reply.bytes, 4), std::move(request)};
}

TEST(GXDaemonPortServerTest, PingAndIdentifiersAtTheTableEdges) {
  auto ping = serve(simple(19));
  EXPECT_TRUE(ping.dispatched);
  EXPECT_EQ(ping.id, kGXDaemonPortFirstId + 119);
  EXPECT_EQ(ping.code, 0);
  EXPECT_EQ(ping.size, 36u);

  for (int n : {-1, 44}) {
    auto a = serve(simple(n));
    EXPECT_FALSE(a.dispatched) << n;
    EXPECT_EQ(a.code, kGXPortBadRoutineId) << n;
    EXPECT_EQ(a.id, kGXDaemonPortFirstId + n + 100) << n;
  }
}

TEST(GXDaemonPortServerTest, RequestChecks) {
  struct Case {
    const char* label;
    Bytes request;
    int32_t code;
  };
  const Case cases[] = {
      {"ping of 28 bytes", simple(19, word(0)), kGXPortBadArguments},
      {"fixed 36 of 40 bytes", simple(17, cat({word(1), word(0)})), kGXPortBadArguments},
      {"one string, count 1025", simple(30, str(1023, 1025)), kGXPortBadArguments},
      {"one string of 1024", simple(30, str(1023)), kGXPortRoutineFailed},
      {"one string, count past the characters", simple(6, str(3, 9)), kGXPortBadArguments},
      {"one string, extra padding", simple(6, cat({str(3), word(0)})), kGXPortBadArguments},
      {"one string without NUL", simple(6, cat({word(0), word(4), Bytes{'a', 'b', 'c', 'd'}})), kGXPortBadArguments},
      {"n=1 two strings of 1024 (2100 bytes)", simple(1, cat({str(1023), str(1023), word(3)})), kGXPortRoutineFailed},
      {"n=25 two strings of 1024 (2104 bytes)", simple(25, cat({str(1023), str(1023), word(3), word(0)})),
       kGXPortRoutineFailed},
      {"n=24 two strings of 1024 (2096 bytes)", simple(24, cat({str(1023), str(1023)})), kGXPortRoutineFailed},
      {"n=24 with a tail (2100 bytes)", simple(24, cat({str(1023), str(1023), word(3)})), kGXPortBadArguments},
      {"n=25 without its tail", simple(25, cat({str(5), str(5), word(3)})), kGXPortBadArguments},
      {"second string count 1025", simple(24, cat({str(5), str(1023, 1025)})), kGXPortBadArguments},
      {"second string without NUL", simple(32, cat({str(5), word(0), word(4), Bytes{'w', 'x', 'y', 'z'}})),
       kGXPortBadArguments},
      // A NUL past the count (in the padding, or in the next string) is not the string's.
      {"first string without NUL", simple(24, cat({word(0), word(4), Bytes{'a', 'b', 'c', 'd'}, str(5)})),
       kGXPortBadArguments},
      {"one string with its NUL only in the padding", simple(6, cat({word(0), word(3), Bytes{'a', 'b', 'c', 0}})),
       kGXPortBadArguments},
      {"complex fixed", complexRequest(40, Bytes{1, 2, 3}, 3, word(3)), kGXPortRoutineFailed},
      {"complex, count word differs", complexRequest(40, Bytes{1, 2, 3}, 3, word(4)), kGXPortTypeError},
      {"complex, port descriptor", complexRequest(40, {}, 3, word(3), 0), kGXPortTypeError},
      {"complex, wrong size", complexRequest(36, Bytes{1}, 1, cat({word(1), word(0)})), kGXPortBadArguments},
      {"complex routine sent simple", simple(36, cat({word(0), word(0), word(0), word(0), word(0), word(0), word(0)})),
       kGXPortBadArguments},
      {"keyed complex", complexRequest(34, Bytes{9, 9}, 2, cat({word(0), word(4), Bytes{'k', 'e', 'y', 0}, word(2)})),
       kGXPortRoutineFailed},
      {"keyed complex, key count too large",
       complexRequest(34, Bytes{9, 9}, 2, cat({word(0), word(8), Bytes{'k', 'e', 'y', 0}, word(2)})),
       kGXPortBadArguments},
      {"keyed complex, count word differs",
       complexRequest(34, Bytes{9, 9}, 2, cat({word(0), word(4), Bytes{'k', 'e', 'y', 's'}, word(0x01010101)})),
       kGXPortTypeError},
      // The key's count includes its NUL: a NUL only in the data count word
      // after it is no terminator.
      {"keyed complex, key without NUL",
       complexRequest(34, Bytes{9, 9}, 2, cat({word(0), word(4), Bytes{'k', 'e', 'y', 's'}, word(2)})),
       kGXPortBadArguments},
  };
  for (const auto& c : cases) {
    auto a = serve(c.request);
    EXPECT_EQ(a.code, c.code) << c.label;
    // A failing routine or a refused request answers without out-values.
    EXPECT_EQ(a.size, 36u) << c.label;
  }
}

TEST(GXDaemonPortServerTest, TrailerChecksForRoutinesWithToken) {
  // The server loop refuses a 24-byte complex datagram itself; the check is
  // the unpacker's as well.
  auto complexPing = serve(simple(19), [](plat::ipc::PortRequest& r) { r.bytes[3] = 0x80; });
  EXPECT_EQ(complexPing.code, kGXPortBadArguments);
  auto wrongType = serve(simple(19), [](plat::ipc::PortRequest& r) { r.bytes[24] = 1; });
  EXPECT_EQ(wrongType.code, kGXPortTrailerError);
  auto tooShort = serve(simple(19), [](plat::ipc::PortRequest& r) { r.bytes[28] = 31; });
  EXPECT_EQ(tooShort.code, kGXPortTrailerError);
  // n = 4 takes no token: its trailer is never looked at.
  auto noToken = serve(simple(4, word(0)), [](plat::ipc::PortRequest& r) { r.bytes[36] = 1; });
  EXPECT_EQ(noToken.code, kGXPortRoutineFailed);
}

TEST(GXDaemonPortServerTest, OutOfLineBlockIsReleasedOnlyAfterACall) {
  auto called = serve(complexRequest(40, Bytes{1, 2, 3}, 3, word(3)));
  EXPECT_TRUE(called.request.blocks.empty());
  EXPECT_EQ(get32(called.request.bytes, 40), 0u);

  auto refused = serve(complexRequest(40, Bytes{1, 2, 3}, 3, word(4)));
  ASSERT_EQ(refused.request.blocks.size(), 1u);
  EXPECT_EQ(refused.request.blocks[0], (Bytes{1, 2, 3}));
  EXPECT_EQ(get32(refused.request.bytes, 40), 3u);
}

TEST(GXDaemonPortServerTest, UnattachedTable) {
  Bytes b = header(kGXUnattachedPortId);
  ndr(b);
  for (int i = 0; i < 3; ++i) put32(b, 7);
  const uint32_t size = static_cast<uint32_t>(b.size());
  std::memcpy(b.data() + 4, &size, 4);
  plat::ipc::PortRequest request;
  plat::ipc::PortDatagram::parse(b.data(), b.size(), 44, 0, 1, 1, nullptr, request);
  plat::ipc::PortReply reply;
  reply.bytes.assign(kGXUnattachedPortMaxReplySize, 0);
  EXPECT_TRUE(GXUnattachedPortServer(request, reply));
  EXPECT_EQ(static_cast<int32_t>(get32(reply.bytes, 32)), kGXPortRoutineFailed);
  EXPECT_EQ(GXDaemonPortRoutineLookup(request), nullptr);
}

// A stored default is answered as one datagram: one larger than a socket's
// default send buffer (some 208 KiB) comes back whole over the daemon's port.
TEST(GXDaemonPortServerTest, ALargeDefaultComesBackWholeOverThePort) {
  plat::testing::ScopedPlatformRoot root;
  const std::string grants = plat::paths::map("/etc/entitlements.plist");
  std::filesystem::create_directories(std::filesystem::path(grants).parent_path());
  Bytes file;
  ASSERT_TRUE(plat::plist::encode(
      *plat::Value::dictionary({{"Grants", plat::Value::array({plat::Value::dictionary(
          {{"UID", plat::Value::int64(::getuid())},
           {"Entitlements", plat::Value::dictionary(
               {{"com.zarvo.geofixd.defaults_access", plat::Value::boolean(true)}})}})})}}),
      plat::plist::Format::Xml, file));
  FILE* out = std::fopen(grants.c_str(), "wb");
  ASSERT_NE(out, nullptr);
  std::fwrite(file.data(), 1, file.size(), out);
  std::fclose(out);
  ::chmod(grants.c_str(), 0644);

  Bytes stored(300 * 1024);
  for (size_t i = 0; i < stored.size(); ++i) stored[i] = static_cast<uint8_t>(i * 13 % 251);
  const std::string key = "PortTestLargeDefault";
  GXDaemonSettings::instance()->set(key, plat::Value::data(stored));

  plat::ipc::SeqpacketPort::Options options;
  options.maxRequestSize = kGXDaemonPortMaxRequestSize;
  options.maxReplySize = kGXDaemonPortMaxReplySize;
  plat::testing::PortReports reports;
  auto port = plat::ipc::SeqpacketPort::create(
      "com.zarvo.geofixd.synchronous", options,
      [](plat::ipc::PortRequest& rq, plat::ipc::PortReply& rp) { return GXDaemonPortServer(rq, rp); },
      reports.handler());
  ASSERT_TRUE(port.ok()) << port.status().message();
  const int fd = ::socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, (*port)->path().c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  timeval timeout{60, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);

  Bytes keyArg = str(static_cast<uint32_t>(key.size()));
  std::memcpy(keyArg.data() + 8, key.data(), key.size());
  const Bytes request = simple(35, keyArg);  // _GXDaemonGetVodeduzuZefault
  Bytes reply(options.maxReplySize + options.maxOutOfLineBytes + 1);
  int flags = 0;
  const size_t n = reports.askWhileMemoryIsShort([&]() -> size_t {
    EXPECT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    iovec io{reply.data(), reply.size()};
    msghdr msg{};
    msg.msg_iov = &io;
    msg.msg_iovlen = 1;
    const ssize_t got = ::recvmsg(fd, &msg, 0);
    flags = msg.msg_flags;
    return got < 0 ? 0 : static_cast<size_t>(got);
  });
  ::close(fd);
  ASSERT_GE(n, 56u) << "no reply (the connection was dropped)";
  EXPECT_EQ(flags & MSG_TRUNC, 0);
  EXPECT_EQ(get32(reply, 20), static_cast<uint32_t>(kGXDaemonPortFirstId + 35 + 100));
  const uint32_t length = get32(reply, 52);
  ASSERT_EQ(static_cast<size_t>(n), 56u + length);
  plat::ValueRef back = plat::plist::decode(reply.data() + 56, length);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->bytes(), stored);
}

}  // namespace
