#include "geofixd/Shared/GXURLConnectionSession.h"

#include <algorithm>

#include "geofixd/Shared/GXLogInterface.h"
#include "geofixd/Shared/GXURLConnection.h"

std::shared_ptr<GXURLConnectionSession> GXURLConnectionSession::initPersistentSessionWithTimeout(int seconds) {
  std::shared_ptr<GXURLConnectionSession> s(new GXURLConnectionSession());
  s->connectionDelegates_.reserve(8);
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
    connectionDelegates_.push_back({id, connection});
  }
  // The transfer ends its events when cancelled, and the GXURLConnection
  // that owns it (and holds this session) cancels it before it goes: the
  // session outlives every event that runs. A pointer and the id keep each
  // function free of heap storage.
  GXURLConnectionSession* self = this;
  plat::HttpTransferEvents events;
  events.onHead = [self, id](const plat::HttpResponseHead& head) {
    self->connectionDelegate(id, "response", &head, {}, nullptr);
  };
  events.onData = [self, id](std::string_view data) { self->connectionDelegate(id, "data", nullptr, data, nullptr); };
  events.onComplete = [self, id](plat::HttpCompletion& c) {
    self->connectionDelegate(id, c.status.ok() ? "finished" : "failed", nullptr, {}, &c);
  };
  events.onChallenge = [self, id](const plat::HttpAuthChallenge& c) {
    self->connectionDelegate(id, "requires authentication", nullptr, {}, nullptr, &c);
  };
  auto transfer = plat::HttpTransfer::start(session_, std::move(request), std::move(executor), std::move(events));
  if (!transfer.ok()) removeDelegateForConnection(id);
  return transfer;
}

void GXURLConnectionSession::connectionDelegate(uint64_t id, const char* event, const plat::HttpResponseHead* head,
                                                std::string_view data, plat::HttpCompletion* completion,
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
  auto it = findDelegate(id);
  return it == connectionDelegates_.end() ? nullptr : it->second;
}

void GXURLConnectionSession::removeDelegateForConnection(uint64_t id) {
  std::shared_ptr<GXURLConnection> dropped;
  std::lock_guard<std::mutex> lock(lock_);
  auto it = findDelegate(id);
  if (it == connectionDelegates_.end()) return;
  dropped = std::move(it->second);  // released after the lock
  if (it != connectionDelegates_.end() - 1) *it = std::move(connectionDelegates_.back());
  connectionDelegates_.pop_back();
}

GXURLConnectionSession::DelegateTable::iterator GXURLConnectionSession::findDelegate(uint64_t id) {
  return std::find_if(connectionDelegates_.begin(), connectionDelegates_.end(),
                      [id](const auto& entry) { return entry.first == id; });
}

size_t GXURLConnectionSession::connectionCount() {
  std::lock_guard<std::mutex> lock(lock_);
  return connectionDelegates_.size();
}
