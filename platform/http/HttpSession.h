// HttpSession: a set of HTTP transfers that share kept-alive connections
// (one libcurl multi handle, with its connection cache), driven by the
// process's reactor through libcurl's multi socket interface: the sockets
// are waited on by the reactor's I/O thread and libcurl's time-outs are
// reactor timers. No thread is made per transfer.
//
// shared() is the process's default session (never destroyed). create()
// makes a session of its own whose idle connections are purged after
// maxIdleSeconds (CURLOPT_MAXAGE_CONN) and which opens at most
// maxConnectionsPerHost connections to one host. Destroying a session ends
// its running transfers without further events and closes its connections.
//
//   auto session = plat::HttpSession::create({.maxIdleSeconds = 30});
//   auto t = plat::HttpTransfer::start(session, request, post, events);
#pragma once

#include <memory>

namespace plat {

namespace http_internal {
struct Driver;
}

class HttpSession {
 public:
  struct Options {
    long maxIdleSeconds = 118;
    long maxConnectionsPerHost = 6;
  };

  // A reference to the kept pointer: callers that only pass it on take no
  // count of their own.
  static const std::shared_ptr<HttpSession>& shared();
  static std::shared_ptr<HttpSession> create(Options options);

  ~HttpSession();
  HttpSession(const HttpSession&) = delete;
  HttpSession& operator=(const HttpSession&) = delete;

  const Options& options() const { return options_; }
  // Connections opened so far by this session (new TCP connections, not
  // reuses); read on any thread.
  long connectionsOpened() const;

 private:
  explicit HttpSession(Options options);
  friend class HttpTransfer;
  Options options_;
  std::shared_ptr<http_internal::Driver> driver_;
};

}  // namespace plat
