// This process as the caller of a numbered routine: the peer a port would
// have pinned for it (one end of a socket pair) and the audit token made
// from that peer, for tests that call routines directly.
//
//   GXPortTestCaller caller;
//   ASSERT_TRUE(caller.ok());
//   GXDaemonPortCall call = caller.call(request, reply);
//   EXPECT_EQ(_GXDaemonPingDaemon(call), 0);
#pragma once

#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "geofixd/Daemon/Core/GXDaemonPortServer.h"
#include "platform/ipc/PeerCredentials.h"

class GXPortTestCaller {
 public:
  GXPortTestCaller() {
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds_) != 0) return;
    auto pinned = plat::ipc::PeerCredentials::fromSocket(fds_[0]);
    if (!pinned.ok()) return;
    peer_.emplace(std::move(*pinned));
    token_.peer = &*peer_;
  }
  ~GXPortTestCaller() {
    for (int fd : fds_)
      if (fd >= 0) ::close(fd);
  }
  GXPortTestCaller(const GXPortTestCaller&) = delete;
  GXPortTestCaller& operator=(const GXPortTestCaller&) = delete;

  bool ok() const { return peer_.has_value(); }
  const GXPortAuditToken& token() const { return token_; }

  // A call with the token and the peer; `request` and `reply` stay the
  // caller's and must outlive the call.
  GXDaemonPortCall call(std::vector<uint8_t>& request, std::vector<uint8_t>& reply) const {
    GXDaemonPortCall c;
    c.request = request.empty() ? nullptr : request.data();
    c.requestSize = static_cast<uint32_t>(request.size());
    c.reply = reply.data();
    c.token = &token_;
    c.peer = peer_ ? &*peer_ : nullptr;
    return c;
  }

 private:
  int fds_[2] = {-1, -1};
  std::optional<plat::ipc::PeerCredentials> peer_;
  GXPortAuditToken token_;
};
