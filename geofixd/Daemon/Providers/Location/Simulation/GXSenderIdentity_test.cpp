#include "geofixd/Daemon/Providers/Location/Simulation/GXSenderIdentity.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>

#include "platform/ipc/PeerCredentials.h"

namespace {

TEST(SenderIdentityTest, TokenWordsAndThePinnedExecutable) {
  GXSenderToken token;
  for (uint32_t i = 0; i < 8; ++i) token.val[i] = i * 10;
  EXPECT_EQ(audit_token_description(token), "0|10|20|30|40|50|60|70");
  EXPECT_EQ(audit_token_pid(token), 50);
  bool isPath = false;
  EXPECT_EQ(client_identifier_for_audit_token(token, isPath), "");  // nothing pinned
  EXPECT_TRUE(isPath);

  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  auto peer = plat::ipc::PeerCredentials::fromSocket(fds[0]);
  ASSERT_TRUE(peer.ok());
  token.peer = &*peer;
  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  EXPECT_EQ(executable_path_for_audit_token(token), self);
  EXPECT_EQ(executable_path_for_pid(::getpid()), self);
  EXPECT_EQ(bundle_identifier_for_audit_token(token), "");  // a test program is no application
  EXPECT_EQ(client_identifier_for_audit_token(token, isPath), self);
  EXPECT_TRUE(isPath);
  EXPECT_EQ(executable_path_for_pid(-1), "");
  ::close(fds[0]);
  ::close(fds[1]);

  std::vector<uint8_t> data = {1, 2, 3};
  const uint8_t* bytes = nullptr;
  uint32_t length = 9;
  EXPECT_EQ(get_data_bytes(&data, bytes, length), 0);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(get_data_bytes(nullptr, bytes, length), 0);
  EXPECT_EQ((bytes == nullptr && length == 0), true);
}

}  // namespace
