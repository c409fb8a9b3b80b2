// plat::HostResolver: asynchronous host-name lookups (A and AAAA) on c-ares,
// driven by the main run loop: the resolver's sockets are fd watches and its
// retry deadline is a run-loop timer, so no thread of its own runs.
//
// Name servers come from <root>/etc/resolv.conf when that file exists (its
// "nameserver" lines, see ResolverConfig.h), else from the system's.
//
// Every lookup ends in exactly one call of its callback on the main thread,
// unless it was cancelled first or the resolver was destroyed: then its
// result is dropped here and never reaches the caller. lookup and cancel may
// be called from any thread.
//
//   auto r = plat::HostResolver::create();
//   uint64_t id = (*r)->lookup("harvest.example", [](plat::HostLookupResult res) { ... });
//   (*r)->cancel(id);
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/status/StatusOr.h"

namespace plat {

struct HostLookupResult {
  Status status;  // OK with at least one address, or why there is none
  int error = 0;  // the resolver's own code of a failed lookup (c-ares status), else 0
  std::vector<sockaddr_storage> addresses;
};

class HostResolver {
 public:
  using Callback = std::function<void(HostLookupResult)>;

  static StatusOr<std::unique_ptr<HostResolver>> create();
  ~HostResolver();
  HostResolver(const HostResolver&) = delete;
  HostResolver& operator=(const HostResolver&) = delete;

  // A lookup id (never 0), or why none could start.
  StatusOr<uint64_t> lookup(const std::string& host, Callback callback);
  // Drops the lookup's result; unknown or finished ids are ignored.
  void cancel(uint64_t id);

  struct State;

 private:
  explicit HostResolver(std::shared_ptr<State> state);
  std::shared_ptr<State> state_;
};

}  // namespace plat
