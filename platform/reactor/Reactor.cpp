#include "platform/reactor/Reactor.h"

#include <pthread.h>

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <thread>

#include "platform/dispatch/DispatchQueue.h"

namespace plat {
namespace {
thread_local bool tlOnReactor = false;
}

struct Reactor::Impl : DispatchQueue::ThreadWaiter {
  boost::asio::io_context context{1};
  boost::asio::executor_work_guard<boost::asio::io_context::executor_type> work{context.get_executor()};

  // A handler on the I/O thread waits in sync: serve the other sockets
  // meanwhile, one handler at a time, until the task it waits for has run.
  void waitUntil(const std::function<bool()>& done) override {
    while (!done()) context.run_one();
  }
  void wake() override {
    boost::asio::post(context, [] {});
  }
};

Reactor& Reactor::shared() {
  // Never destroyed: sockets and their handlers may be torn down after main().
  static Reactor* reactor = new Reactor();
  return *reactor;
}

Reactor::Reactor() : impl_(new Impl) {
  std::thread([impl = impl_] {
    tlOnReactor = true;
    DispatchQueue::setThreadWaiter(impl);
    pthread_setname_np(pthread_self(), "reactor");
    for (;;) {
      impl->context.run();
      // run() only returns when stopped; nothing stops the shared context.
      impl->context.restart();
    }
  }).detach();
}

boost::asio::io_context& Reactor::context() { return impl_->context; }

void Reactor::post(std::function<void()> task) { boost::asio::post(impl_->context, std::move(task)); }

bool Reactor::isCurrent() const { return tlOnReactor; }

}  // namespace plat
