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
    plat::HttpRequestSpec&& request, const std::shared_ptr<GXURLConnection>& connection,
    plat::SharedHttpExecutor executor, uint64_t& id) {
  {
    std::lock_guard<std::mutex> lock(lock_);
    id = nextId_++;
    connectionDelegates_.push_back({id, connection});
    connection->inTable_.store(true, std::memory_order_relaxed);
  }
  // The transfer ends its events when cancelled, and the GXURLConnection
  // that owns it (and holds this session) cancels it before it goes: the
  // session and the connection outlive every event that runs. So each event
  // goes to the connection itself, while it is in the table (no look-up
  // under the lock), held for the call: the delegate may let it go.
  // Each function captures the connection alone (held in place, with no
  // heap storage); the session and the id are the connection's.
  GXURLConnection* target = connection.get();
  plat::HttpTransferEvents events;
  events.onHead = [target](const plat::HttpResponseHead& head) {
    if (auto c = target->heldWhileInTable()) c->connectionDidReceiveResponse(head);
  };
  events.onData = [target](std::string_view data) {
    if (auto c = target->heldWhileInTable()) c->connectionDidReceiveData(data);
  };
  events.onComplete = [target](plat::HttpCompletion& done) {
    auto c = target->heldWhileInTable();
    if (!c) return;
    if (done.status.ok()) {
      c->connectionDidFinishLoading(done);
    } else {
      c->connectionDidFailWithError(done);
    }
    c->connectionDidTerminate();
    // The delegate's own cancel may have taken it out already.
    if (c->inTable_.load(std::memory_order_relaxed)) c->session_->removeDelegateForConnection(c->id_);
  };
  events.onChallenge = [target](const plat::HttpAuthChallenge& challenge) {
    if (auto c = target->heldWhileInTable()) {
      c->connectionDidReceiveAuthenticationChallenge(challenge, challenge.sender);
    } else {
      // Nobody to ask: the default handling, so the exchange still ends.
      challenge.sender->performDefaultHandling();
    }
  };
  // Its connections hand on the status and URL alone: no field is kept.
  request.keepResponseFields = false;
  auto transfer = plat::HttpTransfer::start(session_, std::move(request), std::move(executor), std::move(events));
  if (!transfer.ok()) removeDelegateForConnection(id);
  return transfer;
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
  it->second->inTable_.store(false, std::memory_order_relaxed);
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
