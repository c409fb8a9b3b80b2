// GXURLConnectionSession: one persistent HTTP session (kept-alive
// connections, idle ones purged after the purge time-out) and the table that
// sends each of its connections' events to the GXURLConnection that made it.
//
// Made once by its owner (the collection requester) and handed to each
// GXPCPBRequester that should reuse connections. The table is guarded by the
// session's lock: connections are made, looked up and removed from the
// requesters' queues. A connection's events go to it directly for as long as
// it is in the table (it marks itself), with no look-up per event.
//
//   auto session = GXURLConnectionSession::initPersistentSessionWithTimeout(30);
//   GXPCPBRequester requester(url, delegate, executor, session, "");
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "platform/http/HttpSession.h"
#include "platform/http/HttpTransfer.h"

class GXURLConnection;

class GXURLConnectionSession : public std::enable_shared_from_this<GXURLConnectionSession> {
 public:
  static std::shared_ptr<GXURLConnectionSession> initPersistentSessionWithTimeout(int seconds);

  // The platform session: one connection per request at a time (limit 1),
  // at most 6 connections to a host, idle ones purged after `seconds`.
  void createConnectionSessionWithPurgeTimeout(int seconds);

  // A request bound to this session.
  plat::HttpRequestSpec createRequest(const std::string& url) const;
  // Starts the request on the session and enters the connection in the
  // table; its events reach `connection` until the terminating event or
  // removeDelegateForConnection. Response heads, the completion's too, carry
  // the status and URL only (the fields of a 401 or 407 for its challenge).
  plat::StatusOr<std::unique_ptr<plat::HttpTransfer>> createConnection(plat::HttpRequestSpec&& request,
                                                                      const std::shared_ptr<GXURLConnection>& connection,
                                                                      plat::SharedHttpExecutor executor, uint64_t& id);

  std::shared_ptr<GXURLConnection> delegateForConnection(uint64_t id);
  void removeDelegateForConnection(uint64_t id);
  size_t connectionCount();

  const std::shared_ptr<plat::HttpSession>& session() const { return session_; }

 private:
  GXURLConnectionSession() = default;

  std::shared_ptr<plat::HttpSession> session_;
  std::mutex lock_;
  using DelegateTable = std::vector<std::pair<uint64_t, std::shared_ptr<GXURLConnection>>>;
  // Under the lock.
  DelegateTable::iterator findDelegate(uint64_t id);
  // A few connections at a time: a small table searched in place, no node
  // per connection.
  DelegateTable connectionDelegates_;
  uint64_t nextId_ = 1;
};
