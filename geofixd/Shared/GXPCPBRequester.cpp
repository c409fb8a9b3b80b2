#include "geofixd/Shared/GXPCPBRequester.h"

#include "geofixd/Shared/GXURLConnection.h"
#include "geofixd/Shared/GXURLConnectionSession.h"

namespace {

class SessionConnection : public plat::ProtobufRequester::Connection {
 public:
  explicit SessionConnection(std::shared_ptr<GXURLConnection> connection) : connection_(std::move(connection)) {}
  ~SessionConnection() override { connection_->cancel(); }
  void cancel() override { connection_->cancel(); }

 private:
  std::shared_ptr<GXURLConnection> connection_;
};

}  // namespace

GXPCPBRequester::GXPCPBRequester(std::string url, plat::ProtobufRequesterDelegate* delegate,
                                 plat::HttpExecutor executor, std::shared_ptr<GXURLConnectionSession> session,
                                 std::string sslHostname)
    : GXCustomAuthPBRequester(std::move(url), delegate, std::move(executor), std::move(sslHostname)),
      fConnectionSession(std::move(session)) {}

GXPCPBRequester::~GXPCPBRequester() { cancel(); }

plat::HttpRequestSpec GXPCPBRequester::makeUrlRequest() {
  if (!fConnectionSession) return GXCustomAuthPBRequester::makeUrlRequest();
  return fConnectionSession->createRequest(url());
}

plat::StatusOr<std::unique_ptr<plat::ProtobufRequester::Connection>> GXPCPBRequester::makeConnection(
    plat::HttpRequestSpec&& spec, plat::HttpTransferEvents&& events) {
  if (!fConnectionSession) return GXCustomAuthPBRequester::makeConnection(std::move(spec), std::move(events));
  auto connection = GXURLConnection::create(std::move(spec), std::move(events), fConnectionSession, sharedExecutor());
  if (!connection.ok()) return connection.status();
  return std::unique_ptr<Connection>(new SessionConnection(std::move(connection).value()));
}
