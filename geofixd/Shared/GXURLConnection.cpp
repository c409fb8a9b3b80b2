#include "geofixd/Shared/GXURLConnection.h"

#include "geofixd/Shared/GXURLConnectionSession.h"

plat::StatusOr<std::shared_ptr<GXURLConnection>> GXURLConnection::create(plat::HttpRequestSpec request,
                                                                         plat::HttpTransferEvents delegate,
                                                                         std::shared_ptr<GXURLConnectionSession> session,
                                                                         plat::HttpExecutor executor) {
  std::shared_ptr<GXURLConnection> c(new GXURLConnection());
  c->url_ = request.url;
  c->delegate_ = std::make_unique<plat::HttpTransferEvents>(std::move(delegate));
  c->session_ = std::move(session);
  auto transfer = c->session_->createConnection(std::move(request), c, std::move(executor), c->id_);
  if (!transfer.ok()) return transfer.status();
  c->connection_ = std::move(transfer).value();
  return c;
}

GXURLConnection::~GXURLConnection() {
  if (connection_) connection_->cancel();
}

void GXURLConnection::cancel() {
  delegate_.reset();
  if (connection_) {
    session_->removeDelegateForConnection(id_);
    connection_->cancel();
  }
}

void GXURLConnection::connectionDidReceiveResponse(const plat::HttpResponseHead& response) {
  if (!delegate_ || !delegate_->onHead) return;
  // The requester sees the URL and the status, as from an ordinary connection.
  plat::HttpResponseHead head;
  head.status = response.status;
  head.url = response.url;
  delegate_->onHead(head);
}

void GXURLConnection::connectionDidReceiveData(std::string_view data) {
  if (delegate_ && delegate_->onData) delegate_->onData(data);
}

void GXURLConnection::connectionDidFinishLoading(const plat::HttpCompletion& completion) {
  auto delegate = std::move(delegate_);
  if (delegate && delegate->onComplete) delegate->onComplete(completion);
}

void GXURLConnection::connectionDidFailWithError(const plat::HttpCompletion& completion) {
  auto delegate = std::move(delegate_);
  if (delegate && delegate->onComplete) delegate->onComplete(completion);
}

void GXURLConnection::connectionDidTerminate() { delegate_.reset(); }
