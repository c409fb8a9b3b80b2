/*
 * Runs c-ares without a thread by letting the main run loop drive it. lookup() stores the callback
 * under an id and starts the query; c-ares names its sockets through socketState(), and ready
 * sockets or the retry timer lead to process(), which moves the channel on. finished() turns the
 * outcome into a result and queues it to the main queue, where the callback is taken out of the
 * live map and called. One mutex guards the channel, the live map, the watches and the timer.
 */
#include "platform/resolver/HostResolver.h"

#include <ares.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/time.h>

#include <cstring>
#include <map>
#include <mutex>

#include "platform/dispatch/SerialQueue.h"
#include "platform/files/Files.h"
#include "platform/paths/Paths.h"
#include "platform/resolver/ResolverConfig.h"
#include "platform/runloop/RunLoop.h"
#include "platform/runloop/RunLoopFdWatch.h"
#include "platform/runloop/RunLoopTimer.h"

namespace plat {

// Shared so that watches, the timer and queued deliveries can hold it weakly: they do nothing once
// it is gone, and the watches and timer it owns form no reference cycle with it.
struct HostResolver::State : std::enable_shared_from_this<State> {
  std::mutex mutex;
  ares_channel channel = nullptr;
  uint64_t nextId = 1;
  std::map<uint64_t, Callback> live;
  std::map<int, std::shared_ptr<RunLoopFdWatch>> watches;
  std::shared_ptr<RunLoopTimer> timer;

  ~State() {
    std::lock_guard<std::mutex> lock(mutex);
    live.clear();
    if (timer) {
      RunLoop::main().removeTimer(timer);
      timer->invalidate();
    }
    for (auto& [fd, w] : watches) {
      RunLoop::main().removeFdWatch(w);
      w->invalidate();
    }
    // Emptied before the channel is destroyed: closing its sockets calls socketState(), which then
    // finds no watch to remove.
    watches.clear();
    // Pending lookups end here with ARES_EDESTRUCTION; nobody is left to hear.
    if (channel) ares_destroy(channel);
  }

  // With `mutex` held: the retry deadline after any change of the channel.
  void rearmLocked() {
    timeval tv{};
    timeval* next = ares_timeout(channel, nullptr, &tv);
    // No deadline means no query is waiting, so the timer is parked. Otherwise 1 s and 500000 us,
    // say, sets it 1.5 s from now.
    if (!next) {
      timer->setNextFireDate(RunLoopTimer::kNever);
      return;
    }
    timer->setNextFireDate(RunLoopTimer::referenceNow() + next->tv_sec + next->tv_usec / 1e6);
  }

  // Moves the channel on for one ready socket, or with fd -1 for expired timeouts alone. The poll
  // returns at once and tells which directions are ready, since the watch passes on only the
  // descriptor. Errors and hang-ups count as readable, so that c-ares reads the socket and meets
  // the failure itself.
  void process(int fd) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!channel) return;
    ares_socket_t readFd = ARES_SOCKET_BAD, writeFd = ARES_SOCKET_BAD;
    if (fd >= 0) {
      pollfd p{fd, POLLIN | POLLOUT, 0};
      if (::poll(&p, 1, 0) > 0) {
        if (p.revents & (POLLIN | POLLERR | POLLHUP)) readFd = fd;
        if (p.revents & POLLOUT) writeFd = fd;
      }
    }
    ares_process_fd(channel, readFd, writeFd);
    rearmLocked();
  }

  // c-ares tells which sockets it wants watched (with `mutex` held by the caller).
  static void socketState(void* data, ares_socket_t fd, int readable, int writable) {
    auto* self = static_cast<State*>(data);
    auto it = self->watches.find(fd);
    // Any change drops the old watch and builds a new one for the new events. With neither
    // direction wanted, the removal is all there is to do.
    if (it != self->watches.end()) {
      RunLoop::main().removeFdWatch(it->second);
      it->second->invalidate();
      self->watches.erase(it);
    }
    if (!readable && !writable) return;
    int events = (readable ? RunLoopFdWatch::kRead : 0) | (writable ? RunLoopFdWatch::kWrite : 0);
    std::weak_ptr<State> weak = self->weak_from_this();
    auto watch = RunLoopFdWatch::create(fd, static_cast<RunLoopFdWatch::Events>(events), [weak, fd] {
      if (auto s = weak.lock()) s->process(fd);
    });
    self->watches[fd] = watch;
    RunLoop::main().addFdWatch(watch);
  }

  struct Query {
    std::weak_ptr<State> state;
    uint64_t id;
  };

  static void finished(void* arg, int status, int /*timeouts*/, ares_addrinfo* info) {
    // Takes over the Query that lookup() allocated, so it is freed on every path, the early return
    // for cancelled queries included.
    std::unique_ptr<Query> query(static_cast<Query*>(arg));
    HostLookupResult result;
    if (status == ARES_SUCCESS && info) {
      for (ares_addrinfo_node* n = info->nodes; n; n = n->ai_next) {
        if ((n->ai_family != AF_INET && n->ai_family != AF_INET6) || !n->ai_addr) continue;
        sockaddr_storage storage{};
        // Copied by value because the address list is freed below, before the result is delivered.
        std::memcpy(&storage, n->ai_addr, std::min<size_t>(n->ai_addrlen, sizeof storage));
        result.addresses.push_back(storage);
      }
    }
    if (info) ares_freeaddrinfo(info);
    if (status != ARES_SUCCESS) {
      result.error = status;
      result.status = Status(status == ARES_ETIMEOUT ? StatusCode::kDeadlineExceeded : StatusCode::kNotFound,
                             ares_strerror(status));
    } else if (result.addresses.empty()) {
      result.error = ARES_ENODATA;
      result.status = Status(StatusCode::kNotFound, "no addresses");
    }
    if (status == ARES_EDESTRUCTION || status == ARES_ECANCELLED) return;
    // Delivered from the main queue, never from inside a c-ares call, and only
    // while the lookup is still wanted.
    SerialQueue::main()->async([weak = query->state, id = query->id, result = std::move(result)]() mutable {
      auto s = weak.lock();
      if (!s) return;
      Callback callback;
      {
        std::lock_guard<std::mutex> lock(s->mutex);
        // Whoever erases the id first decides the outcome: cancel() or the resolver's destructor
        // drops the result, while this step claims the callback for its single call. That call
        // comes after the unlock, so the callback may itself call lookup() or cancel().
        auto it = s->live.find(id);
        if (it == s->live.end()) return;
        callback = std::move(it->second);
        s->live.erase(it);
      }
      callback(std::move(result));
    });
  }
};

StatusOr<std::unique_ptr<HostResolver>> HostResolver::create() {
  static std::once_flag once;
  static int initStatus = ARES_SUCCESS;
  // The library is initialised once per process, and its status is kept, so a failure makes later
  // create() calls fail the same way.
  std::call_once(once, [] { initStatus = ares_library_init(ARES_LIB_INIT_ALL); });
  if (initStatus != ARES_SUCCESS) return Status(StatusCode::kInternal, ares_strerror(initStatus));

  auto state = std::make_shared<State>();
  ares_options options{};
  int mask = ARES_OPT_SOCK_STATE_CB | ARES_OPT_TIMEOUTMS | ARES_OPT_TRIES;
  options.sock_state_cb = &State::socketState;
  options.sock_state_cb_data = state.get();
  // Retries reach past the owners' own 30-s give-up.
  options.timeout = 8000;
  options.tries = 3;
  int rc = ares_init_options(&state->channel, &options, mask);
  if (rc != ARES_SUCCESS) {
    // Cleared so that ~State() does not destroy a channel that was never set up.
    state->channel = nullptr;
    return Status(StatusCode::kUnavailable, std::string("resolver: ") + ares_strerror(rc));
  }
  std::string conf = paths::map("/etc/resolv.conf");
  if (auto bytes = files::readAll(conf); bytes.ok()) {
    auto servers = parseResolverConfig(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()));
    // A file that exists but names no server is an error; only an unreadable or absent one leaves
    // the system's servers in use.
    if (servers.empty()) return Status(StatusCode::kInvalidArgument, conf + " names no usable name server");
    rc = ares_set_servers_ports_csv(state->channel, nameServersCsv(servers).c_str());
    if (rc != ARES_SUCCESS) return Status(StatusCode::kInvalidArgument, conf + ": " + ares_strerror(rc));
  }
  std::weak_ptr<State> weak = state;
  // Needed before the first lookup, as rearmLocked() uses it unchecked. The error returns above
  // leave it null, which ~State() allows for.
  state->timer = RunLoopTimer::create(RunLoopTimer::kNever, 0, [weak](RunLoopTimer&) {
    if (auto s = weak.lock()) s->process(-1);
  });
  RunLoop::main().addTimer(state->timer);
  return std::unique_ptr<HostResolver>(new HostResolver(std::move(state)));
}

HostResolver::HostResolver(std::shared_ptr<State> state) : state_(std::move(state)) {}

HostResolver::~HostResolver() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  // A running watch, timer or delivery may hold the State a little longer; with the map empty,
  // deliveries that have not yet claimed a callback find none.
  state_->live.clear();
}

StatusOr<uint64_t> HostResolver::lookup(const std::string& host, Callback callback) {
  if (host.empty()) return Status(StatusCode::kInvalidArgument, "empty host name");
  std::lock_guard<std::mutex> lock(state_->mutex);
  uint64_t id = state_->nextId++;
  // Stored before the query starts, because c-ares may finish it inside the call below. finished()
  // takes no lock there and only queues the delivery, so holding the mutex is fine.
  state_->live[id] = std::move(callback);
  ares_addrinfo_hints hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ares_getaddrinfo(state_->channel, host.c_str(), nullptr, &hints, &State::finished, new State::Query{state_, id});
  state_->rearmLocked();
  return id;
}

void HostResolver::cancel(uint64_t id) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->live.erase(id);
}

}  // namespace plat
