#include "geofixd/Shared/GXCustomAuthPBRequester.h"

#include "geofixd/Shared/GXLogInterface.h"
#include "platform/http/HttpTransfer.h"

GXCustomAuthPBRequester::GXCustomAuthPBRequester(std::string url, plat::ProtobufRequesterDelegate* delegate,
                                                 plat::HttpExecutor executor, std::string sslHostname)
    : plat::ProtobufRequester(std::move(url), delegate, std::move(executor)), sslHostname_(std::move(sslHostname)) {}

std::string GXCustomAuthPBRequester::createHostValue() const {
  if (sslHostname_.empty()) return {};
  const std::string port = plat::HttpTransfer::explicitPort(url());
  return port.empty() ? sslHostname_ : sslHostname_ + ":" + port;
}

void GXCustomAuthPBRequester::start() {
  if (sslHostname_.empty()) {
    plat::ProtobufRequester::start();
    return;
  }
  const std::string hostValue = createHostValue();
  GXASSERT(!hostValue.empty());
  plat::HttpRequestSpec spec = makeRequest();
  if (!plat::findHttpHeaderField(spec.headers, "Host")) spec.headers.push_back({"Host", hostValue});
  // The TLS peer name is the bare host name: a port is no part of SNI or of
  // a certificate's names.
  spec.tlsHostname = sslHostname_;
  startRequest(std::move(spec));
}

void GXCustomAuthPBRequester::willSendRequestForAuthenticationChallenge(const plat::HttpAuthChallenge& challenge) {
  // Not server trust (which never comes here): refused.
  challenge.sender->rejectProtectionSpaceAndContinue();
}
