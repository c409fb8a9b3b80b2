// GXPCPBRequester: a GXCustomAuthPBRequester that, given a
// GXURLConnectionSession, carries its requests over that session's
// kept-alive connections; without one it behaves as its parent.
#pragma once

#include <memory>

#include "geofixd/Shared/GXCustomAuthPBRequester.h"

class GXURLConnectionSession;

class GXPCPBRequester : public GXCustomAuthPBRequester {
 public:
  GXPCPBRequester(std::string url, plat::ProtobufRequesterDelegate* delegate, plat::HttpExecutor executor,
                  std::shared_ptr<GXURLConnectionSession> session = nullptr, std::string sslHostname = "");
  ~GXPCPBRequester() override;

  const std::shared_ptr<GXURLConnectionSession>& connectionSession() const { return fConnectionSession; }

 protected:
  plat::HttpRequestSpec makeUrlRequest() override;
  plat::StatusOr<std::unique_ptr<Connection>> makeConnection(plat::HttpRequestSpec&& spec,
                                                            plat::HttpTransferEvents&& events) override;

 private:
  std::shared_ptr<GXURLConnectionSession> fConnectionSession;
};
