// plat::RunLoopSource: a source that runs its handler on the main thread when
// signalled.
//
// signal() is async-signal-safe (it writes to an eventfd), so a signal handler
// may call it. Signals that arrive before the handler runs coalesce into one
// call. The handler runs only while the source is added to the run loop and
// the loop runs; invalidate() ends it for good. create() gives nullptr when
// no eventfd can be made (out of descriptors).
//
//   auto src = plat::RunLoopSource::create([] { shutdown(); });
//   plat::RunLoop::main().addSource(src);
//   ... in a signal handler: src->signal();
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace boost::asio {
class io_context;
}

namespace plat {

class RunLoopSource : public std::enable_shared_from_this<RunLoopSource> {
 public:
  static std::shared_ptr<RunLoopSource> create(std::function<void()> handler);
  ~RunLoopSource();

  void signal();
  void invalidate();
  bool isValid() const;

  void attach(boost::asio::io_context& context);
  void detach();

  struct Impl;
  explicit RunLoopSource(std::function<void()> handler);

 private:
  void waitLocked();

  mutable std::mutex mutex_;
  int eventFd_ = -1;
  std::unique_ptr<Impl> impl_;
  std::function<void()> handler_;
  bool valid_ = true;
};

}  // namespace plat
