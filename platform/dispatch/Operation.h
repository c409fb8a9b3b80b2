// plat::Operation: a unit of work that can be cancelled. The least form: a
// cancellation flag the work reads; operation queues build on it later.
#pragma once

#include <atomic>

namespace plat {

class Operation {
 public:
  virtual ~Operation() = default;
  // Any thread; the work sees it at its next check.
  virtual void cancel() { cancelled_.store(true); }
  bool isCancelled() const { return cancelled_.load(); }

 private:
  std::atomic<bool> cancelled_{false};
};

}  // namespace plat
