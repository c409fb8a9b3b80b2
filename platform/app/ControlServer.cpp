/*
 * Serves commands on a claimed Unix socket. A line goes from readNext() on the reactor thread to
 * handle(), which finds the command in a process-wide table and runs its handler on the main
 * queue; the Reply posts the answer back to the reactor, write() sends it, and its completion
 * reads the next line. That cycle keeps one request per connection in progress. The connection set
 * and the stopped flag change on the reactor thread, so stop() posts a task for them and waits;
 * calling it on that thread would wait forever.
 */
#include "platform/app/ControlServer.h"

#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <boost/asio/local/stream_protocol.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <condition_variable>
#include <future>
#include <map>
#include <mutex>
#include <set>

#include "platform/app/ControlRequest.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/ipc/ServiceSocket.h"
#include "platform/reactor/Reactor.h"

namespace plat::app {
namespace {

namespace asio = boost::asio;
using stream = asio::local::stream_protocol;

struct Commands {
  std::mutex mutex;
  std::map<std::string, ControlServer::Handler> handlers;
};

// Never freed, so a lookup while the process exits still finds the table.
Commands& commands() {
  static auto* c = new Commands;
  return *c;
}

// Returns a copy, so the lock is not held while a command runs and a later registration does not
// disturb a call under way. An unknown name gives an empty function.
ControlServer::Handler handlerFor(const std::string& name) {
  std::lock_guard<std::mutex> lock(commands().mutex);
  auto it = commands().handlers.find(name);
  return it == commands().handlers.end() ? ControlServer::Handler() : it->second;
}

}  // namespace

struct ControlConnection;

// The pending accept holds a shared pointer to this object, so it lives until the acceptor is
// closed. Connections point back with weak pointers, as the set here already owns them and a
// strong pointer would form a cycle.
struct ControlServer::Impl : std::enable_shared_from_this<ControlServer::Impl> {
  ipc::ServiceSocket claimed;
  stream::acceptor acceptor{Reactor::shared().context()};
  // Reactor thread only.
  std::set<std::shared_ptr<ControlConnection>> connections;
  bool stopped = false;

  // Guards the write count, which the reactor thread changes and stop() waits on from its caller's
  // thread.
  std::mutex mutex;
  std::condition_variable idle;
  int writesInFlight = 0;

  void accept();
  void writeStarted() {
    std::lock_guard<std::mutex> lock(mutex);
    ++writesInFlight;
  }
  void writeEnded() {
    std::lock_guard<std::mutex> lock(mutex);
    if (--writesInFlight == 0) idle.notify_all();
  }
  ~Impl() {
    // Until start() hands the descriptor to the acceptor it is closed here; afterwards the
    // acceptor closes it.
    if (claimed.fd >= 0 && !acceptor.is_open()) ::close(claimed.fd);
    ipc::releaseServiceSocket(claimed);
  }
};

struct ControlConnection : std::enable_shared_from_this<ControlConnection> {
  ControlConnection(stream::socket s, std::weak_ptr<ControlServer::Impl> owner)
      : socket(std::move(s)), server(std::move(owner)), buffer(ControlRequest::kMaxLineBytes + 1) {}

  stream::socket socket;
  std::weak_ptr<ControlServer::Impl> server;
  asio::streambuf buffer;
  // async_write() reads from this string without copying it, so it must stay unchanged until the
  // write completes. One request at a time ensures that.
  std::string outgoing;

  // Reactor thread.
  void close() {
    boost::system::error_code ignored;
    socket.close(ignored);
    if (auto s = server.lock()) s->connections.erase(shared_from_this());
  }

  void readNext() {
    auto self = shared_from_this();
    asio::async_read_until(socket, buffer, '\n', [self](const boost::system::error_code& ec, size_t n) {
      // A full buffer without a line end is a line over the cap: the
      // connection ends, like any read error or the peer's close.
      if (ec) return self->close();
      std::string line(asio::buffers_begin(self->buffer.data()), asio::buffers_begin(self->buffer.data()) + n - 1);
      // n includes the line end, which the string above leaves out. Bytes after it stay in the
      // buffer, so requests sent in one burst are taken in turn by later reads.
      self->buffer.consume(n);
      self->handle(line);
    });
  }

  void handle(const std::string& line) {
    auto request = ControlRequest::decode(line);
    if (!request.ok()) return write(ControlRequest::errorReply(nullptr, request.status().message()));
    ControlServer::Handler handler = handlerFor(request->command);
    if (!handler) return write(ControlRequest::errorReply(request->id, "unknown command \"" + request->command + "\""));
    auto self = shared_from_this();
    // Shared by the copies of the Reply, so the first answer wins whichever copy gives it. A
    // handler that replies and then throws sends one line, not two.
    auto answered = std::make_shared<std::atomic<bool>>(false);
    ValueRef id = request->id;
    ControlServer::Reply reply = [self, id, answered](StatusOr<ValueRef> result) {
      if (answered->exchange(true)) return;
      std::string text = result.ok() ? ControlRequest::resultReply(id, *result)
                                     : ControlRequest::errorReply(id, result.status().message());
      // A handler may answer from any thread, but the socket belongs to the reactor thread. The
      // captured self keeps the connection alive until the answer is given.
      Reactor::shared().post([self, text = std::move(text)]() mutable { self->write(std::move(text)); });
    };
    ValueRef args = request->args;
    SerialQueue::main()->async([handler, args, reply] {
      // A command that throws is that command's failure, not the process's end.
      try {
        handler(args, reply);
      } catch (const std::exception& e) {
        reply(internalError(std::string("the command failed: ") + e.what()));
      } catch (...) {
        reply(internalError("the command failed"));
      }
    });
  }

  void write(std::string text) {
    auto s = server.lock();
    // An answer that comes after stop() or after the socket was closed is dropped here, before it
    // is counted as a write.
    if (!s || s->stopped || !socket.is_open()) return;
    s->writeStarted();
    outgoing = std::move(text);
    auto self = shared_from_this();
    asio::async_write(socket, asio::buffer(outgoing), [self](const boost::system::error_code& ec, size_t) {
      auto owner = self->server.lock();
      // Counted down before the error check, so a failed write also wakes stop().
      if (owner) owner->writeEnded();
      if (ec || !owner || owner->stopped) return self->close();
      self->readNext();
    });
  }
};

// Keeps one accept pending: its completion handler calls accept() again unless the server has
// stopped or the acceptor was closed.
void ControlServer::Impl::accept() {
  auto self = shared_from_this();
  acceptor.async_accept([self](const boost::system::error_code& ec, stream::socket peer) {
    if (self->stopped) return;
    if (!ec) {
      ucred cred{};
      socklen_t len = sizeof cred;
      const bool sameUser = ::getsockopt(peer.native_handle(), SOL_SOCKET, SO_PEERCRED, &cred, &len) == 0 &&
                            cred.uid == ::geteuid();
      if (sameUser) {
        auto connection = std::make_shared<ControlConnection>(std::move(peer), self);
        self->connections.insert(connection);
        connection->readNext();
      }
      // Another user's peer is closed with the socket it came on.
    } else if (ec == asio::error::operation_aborted) {
      return;
    } else {
      // Out of descriptors (EMFILE/ENFILE/ENOBUFS): the pending peer stays
      // queued, so accepting again at once fails again at once. Wait a little.
      auto timer = std::make_shared<asio::steady_timer>(Reactor::shared().context(), std::chrono::milliseconds(100));
      timer->async_wait([self, timer](const boost::system::error_code&) {
        if (!self->stopped) self->accept();
      });
      return;
    }
    self->accept();
  });
}

std::string ControlServer::socketName(const std::string& bundleIdentifier) { return bundleIdentifier + ".control"; }

StatusOr<std::unique_ptr<ControlServer>> ControlServer::claim(const std::string& socketName) {
  auto impl = std::make_shared<Impl>();
  auto claimed = ipc::claimServiceSocket(socketName, SOCK_STREAM);
  if (!claimed.ok()) {
    // A live instance is kAlreadyExists; anything else means we cannot serve.
    if (claimed.status().code() == StatusCode::kAlreadyExists) return std::move(claimed).status();
    return unavailableError(claimed.status().message());
  }
  impl->claimed = std::move(*claimed);
  // Only this user may connect; peers are checked again at accept.
  if (::chmod(impl->claimed.path.c_str(), 0600) != 0) {
    const int err = errno;
    ::close(impl->claimed.fd);
    // Keeps ~Impl() from closing the same number again, which by then could belong to another open
    // file.
    impl->claimed.fd = -1;
    ipc::releaseServiceSocket(impl->claimed);
    return errnoStatus(err, "cannot restrict " + socketName);
  }
  return std::make_unique<ControlServer>(std::move(impl));
}

void ControlServer::registerCommand(const std::string& name, Handler handler) {
  std::lock_guard<std::mutex> lock(commands().mutex);
  commands().handlers[name] = std::move(handler);
}

// The caller must return when this is false, since the reply has already been given.
bool ControlServer::noArguments(const ValueRef& args, const char* usage, const Reply& reply) {
  if (!args || args->size() == 0) return true;
  reply(invalidArgumentError(usage));
  return false;
}

ControlServer::ControlServer(std::shared_ptr<Impl> impl) : impl_(std::move(impl)) {}

ControlServer::~ControlServer() { stop(); }

const std::string& ControlServer::path() const { return impl_->claimed.path; }

void ControlServer::start() {
  auto impl = impl_;
  Reactor::shared().post([impl] {
    boost::system::error_code ec;
    // From here on the acceptor owns the descriptor. If this fails, the descriptor stays open in
    // claimed for stop() or ~Impl() to close.
    impl->acceptor.assign(stream(), impl->claimed.fd, ec);
    if (ec) return;
    impl->accept();
  });
}

void ControlServer::stop() {
  auto impl = impl_;
  if (!impl || impl->claimed.path.empty()) return;
  // Replies being written (the answer to "quit") go out first.
  {
    std::unique_lock<std::mutex> lock(impl->mutex);
    // The limit keeps a peer that does not read its reply from holding up the shutdown for more
    // than two seconds.
    impl->idle.wait_for(lock, std::chrono::seconds(2), [&] { return impl->writesInFlight == 0; });
  }
  std::promise<void> done;
  auto finished = done.get_future();
  // done is captured by reference; the wait below keeps this stack frame in place until the task
  // has set it.
  Reactor::shared().post([impl, &done] {
    impl->stopped = true;
    boost::system::error_code ignored;
    if (impl->acceptor.is_open()) {
      impl->acceptor.close(ignored);
    } else if (impl->claimed.fd >= 0) {
      ::close(impl->claimed.fd);
    }
    impl->claimed.fd = -1;
    auto connections = impl->connections;
    for (const auto& c : connections) c->socket.close(ignored);
    impl->connections.clear();
    done.set_value();
  });
  finished.wait();
  ipc::releaseServiceSocket(impl->claimed);
}

}  // namespace plat::app
