#include "platform/dispatch/ConcurrentQueue.h"

#include <boost/asio/post.hpp>

#include <deque>
#include <mutex>

#include "platform/dispatch/internal/WorkerPool.h"

namespace plat {

using dispatch_internal::WorkerPool;

struct ConcurrentQueue::Impl {
  struct Item {
    std::function<void()> task;
    bool barrier;
  };
  std::mutex mutex;
  std::deque<Item> pending;
  int running = 0;
  bool barrierRunning = false;
};

ConcurrentQueue::ConcurrentQueue(std::string label)
    : DispatchQueue(std::move(label), &WorkerPool::defaultPool()), impl_(std::make_shared<Impl>()) {}

ConcurrentQueue::~ConcurrentQueue() = default;

std::shared_ptr<ConcurrentQueue> ConcurrentQueue::create(std::string label) {
  return std::make_shared<ConcurrentQueue>(std::move(label));
}

void ConcurrentQueue::async(std::function<void()> task) { enqueue(std::move(task), false); }
void ConcurrentQueue::asyncBarrier(std::function<void()> task) { enqueue(std::move(task), true); }

void ConcurrentQueue::syncBarrier(const std::function<void()>& task) {
  waitFor(task, [this](std::function<void()> wrapped) { asyncBarrier(std::move(wrapped)); });
}

void ConcurrentQueue::enqueue(std::function<void()> task, bool barrier) {
  std::shared_ptr<ConcurrentQueue> self = std::static_pointer_cast<ConcurrentQueue>(shared_from_this());
  // Starts what may start now; called with the lock released.
  struct Pump {
    static void run(const std::shared_ptr<ConcurrentQueue>& q) {
      std::vector<Impl::Item> ready;
      {
        Impl& d = *q->impl_;
        std::lock_guard<std::mutex> lock(d.mutex);
        while (!d.pending.empty() && !d.barrierRunning) {
          Impl::Item& front = d.pending.front();
          if (front.barrier) {
            if (d.running > 0) break;
            d.barrierRunning = true;
          } else {
            ++d.running;
          }
          ready.push_back(std::move(front));
          d.pending.pop_front();
          if (ready.back().barrier) break;
        }
      }
      for (Impl::Item& item : ready) {
        q->pool().post([q, item = std::move(item)]() mutable {
          q->runAsCurrent(item.task);
          item.task = nullptr;
          {
            Impl& d = *q->impl_;
            std::lock_guard<std::mutex> lock(d.mutex);
            if (item.barrier) {
              d.barrierRunning = false;
            } else {
              --d.running;
            }
          }
          run(q);
        });
      }
    }
  };
  {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->pending.push_back(Impl::Item{std::move(task), barrier});
  }
  Pump::run(self);
}

}  // namespace plat
