#include "geofixd/Shared/GXURLConnectionSession.h"

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXURLConnection.h"

std::shared_ptr<GXURLConnectionSession> GXURLConnectionSession::initPersistentSessionWithTimeout(int seconds) {
  std::shared_ptr<GXURLConnectionSession> s(new GXURLConnectionSession());
  s->connectionDelegates_.reserve(5);
  s->createConnectionSessionWithPurgeTimeout(seconds);
  return s;
}

void GXURLConnectionSession::createConnectionSessionWithPurgeTimeout(int seconds) {
  plat::HttpSession::Options options;
  options.maxConnectionsPerHost = 6;
  options.maxIdleSeconds = seconds;
  session_ = plat::HttpSession::create(options);
}

plat::HttpRequestSpec GXURLConnectionSession::createRequest(const std::string& url) const {
  plat::HttpRequestSpec spec;
  spec.url = url;
  return spec;
}

plat::StatusOr<std::unique_ptr<plat::HttpTransfer>> GXURLConnectionSession::createConnection(
    plat::HttpRequestSpec request, const std::shared_ptr<GXURLConnection>& connection, plat::HttpExecutor executor,
    uint64_t& id) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    id = nextId_++;
    connectionDelegates_[id] = connection;
  }
  std::weak_ptr<GXURLConnectionSession> weak = weak_from_this();
  plat::HttpTransferEvents events;
  events.onHead = [weak, id](const plat::HttpResponseHead& head) {
    if (auto s = weak.lock()) s->connectionDelegate(id, "response", &head, {}, nullptr);
  };
  events.onData = [weak, id](std::string_view data) {
    if (auto s = weak.lock()) s->connectionDelegate(id, "data", nullptr, data, nullptr);
  };
  events.onComplete = [weak, id](const plat::HttpCompletion& c) {
    if (auto s = weak.lock()) s->connectionDelegate(id, c.status.ok() ? "finished" : "failed", nullptr, {}, &c);
  };
  events.onChallenge = [weak, id](const plat::HttpAuthChallenge& c) {
    if (auto s = weak.lock()) s->connectionDelegate(id, "requires authentication", nullptr, {}, nullptr, &c);
  };
  auto transfer = plat::HttpTransfer::start(session_, std::move(request), std::move(executor), std::move(events));
  if (!transfer.ok()) removeDelegateForConnection(id);
  return transfer;
}

void GXURLConnectionSession::connectionDelegate(uint64_t id, const char* event, const plat::HttpResponseHead* head,
                                                std::string_view data, const plat::HttpCompletion* completion,
                                                const plat::HttpAuthChallenge* challenge) {
  std::shared_ptr<GXURLConnection> connection = delegateForConnection(id);
  const std::string_view name = event;
  if (!connection) {
    // Nobody to ask: the default handling, so the exchange still ends.
    if (challenge != nullptr) challenge->sender->performDefaultHandling();
    return;
  }
  if (name == "requires authentication") {
    connection->connectionDidReceiveAuthenticationChallenge(*challenge, challenge->sender);
  } else if (name == "response") {
    connection->connectionDidReceiveResponse(*head);
  } else if (name == "data") {
    connection->connectionDidReceiveData(data);
  } else if (name == "finished") {
    connection->connectionDidFinishLoading(*completion);
    connection->connectionDidTerminate();
    removeDelegateForConnection(id);
  } else {
    connection->connectionDidFailWithError(*completion);
    connection->connectionDidTerminate();
    removeDelegateForConnection(id);
  }
}

std::shared_ptr<GXURLConnection> GXURLConnectionSession::delegateForConnection(uint64_t id) {
  std::lock_guard<std::mutex> lock(lock_);
  auto it = connectionDelegates_.find(id);
  return it == connectionDelegates_.end() ? nullptr : it->second;
}

void GXURLConnectionSession::removeDelegateForConnection(uint64_t id) {
  std::shared_ptr<GXURLConnection> dropped;
  std::lock_guard<std::mutex> lock(lock_);
  auto it = connectionDelegates_.find(id);
  if (it == connectionDelegates_.end()) return;
  dropped = std::move(it->second);  // released after the lock
  connectionDelegates_.erase(it);
}

size_t GXURLConnectionSession::connectionCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return connectionDelegates_.size();
}
