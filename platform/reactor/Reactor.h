// Reactor: the one I/O context of a process. Every socket of the process
// (channel connections, message ports, stand-in servers, HTTP transfers,
// control sockets) is served by it: handlers of its sockets run on its single
// I/O thread, never on a thread of their own. Work that belongs to an owner's
// serial queue is handed to that queue from a handler: run at once on the
// I/O thread while holding the queue when the queue is idle
// (plat::SerialQueue::runHereOrAsync), so the work still runs in its owner's
// silo and in order, or queued there otherwise. Code run this way must not
// wait for I/O itself; a sync it makes into another queue is safe: on the
// I/O thread sync queues its task and keeps serving sockets until the task
// has run (the reactor is the thread's DispatchQueue::ThreadWaiter).
//
// Guarantees:
// - shared() starts the I/O thread on first use; it runs until the process
//   ends (the reactor is never destroyed, so handlers may outlive main()).
// - post() runs its tasks on the I/O thread in the order they were posted.
// - isCurrent() is true only on the I/O thread.
//
//   auto& io = plat::Reactor::shared().context();
//   boost::asio::local::stream_protocol::socket s(io);
#pragma once

#include <functional>

namespace boost::asio {
class io_context;
}

namespace plat {

class Reactor {
 public:
  static Reactor& shared();

  boost::asio::io_context& context();
  void post(std::function<void()> task);
  bool isCurrent() const;

  Reactor(const Reactor&) = delete;
  Reactor& operator=(const Reactor&) = delete;

 private:
  Reactor();
  struct Impl;
  Impl* impl_;
};

}  // namespace plat
