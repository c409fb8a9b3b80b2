// plat::RunLoopFdWatch: calls back on the main thread when a file descriptor
// is readable, writable, or (kRead | kWrite) either.
//
// The watch does not own or close the caller's descriptor (it watches a
// duplicate). The callback runs each time the descriptor is ready while the
// watch is added to the run loop; it must consume the readiness (read the
// data) or it is called again at once. invalidate() ends the watch.
//
//   auto w = plat::RunLoopFdWatch::create(fd, plat::RunLoopFdWatch::kRead, [&] { drain(fd); });
//   plat::RunLoop::main().addFdWatch(w);
#pragma once

#include <functional>
#include <memory>
#include <mutex>

namespace boost::asio {
class io_context;
}

namespace plat {

class RunLoopFdWatch : public std::enable_shared_from_this<RunLoopFdWatch> {
 public:
  enum Events { kRead = 1, kWrite = 2 };
  static std::shared_ptr<RunLoopFdWatch> create(int fd, Events events, std::function<void()> callback);
  ~RunLoopFdWatch();

  void invalidate();
  bool isValid() const;

  void attach(boost::asio::io_context& context);
  void detach();
  // Whether it waits on a loop: not before attach() or after detach(), nor
  // when attach() could not copy the descriptor (out of descriptors).
  bool isAttached() const;

  struct Impl;
  RunLoopFdWatch(int fd, Events events, std::function<void()> callback);

 private:
  void waitLocked(Events direction);

  mutable std::mutex mutex_;
  int fd_;
  Events events_;
  std::unique_ptr<Impl> impl_;
  std::function<void()> callback_;
  bool valid_ = true;
};

}  // namespace plat
