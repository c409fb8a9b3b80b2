// GXCustomAuthPBRequester: a protocol-buffer requester that pins the
// server's identity to a configured host name. With sslHostname N, the
// request carries "Host: N[:port]" (unless it already has a Host field in
// any letter case), presents N in TLS (SNI) and accepts the server only with
// a certificate valid for N; the connection still goes to the URL's own
// address. Without it the URL's host is checked as usual. Peer and host
// checks are never off; a client certificate is sent only when one was set.
//
// The server's trust is decided inside TLS (against N, or the URL's host),
// so no server-trust challenge reaches the requester; every challenge that
// does (HTTP authentication, 401/407) is rejected and the exchange fails
// with its status.
//
//   GXCustomAuthPBRequester r(url, &delegate, executor, "pinned.example");
//   r.setRequest(&exchange);
//   r.start();
#pragma once

#include <string>

#include "platform/http/ProtobufRequester.h"

class GXCustomAuthPBRequester : public plat::ProtobufRequester {
 public:
  // initWithURL:andDelegate:validatingAgainstHostname: (an empty name: none).
  GXCustomAuthPBRequester(std::string url, plat::ProtobufRequesterDelegate* delegate, plat::HttpExecutor executor,
                          std::string sslHostname = "");

  // "N:port" when the URL names a port, else N.
  std::string createHostValue() const;
  void start() override;
  // connection:willSendRequestForAuthenticationChallenge:
  void willSendRequestForAuthenticationChallenge(const plat::HttpAuthChallenge& challenge) override;

  const std::string& sslHostname() const { return sslHostname_; }

 private:
  std::string sslHostname_;
};
