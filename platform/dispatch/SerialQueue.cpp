#include "platform/dispatch/SerialQueue.h"

#include <boost/asio/post.hpp>
#include <boost/asio/strand.hpp>

#include "platform/dispatch/internal/WorkerPool.h"

namespace plat {

using dispatch_internal::WorkerPool;

struct SerialQueue::Impl {
  explicit Impl(boost::asio::io_context& context) : strand(boost::asio::make_strand(context)) {}
  boost::asio::strand<boost::asio::io_context::executor_type> strand;
};

SerialQueue::SerialQueue(std::string label, WorkerPool* pool, bool isMain)
    : DispatchQueue(std::move(label), pool), impl_(std::make_unique<Impl>(pool->context())), isMain_(isMain) {}

SerialQueue::~SerialQueue() = default;

std::shared_ptr<SerialQueue> SerialQueue::create(std::string label, Priority priority) {
  WorkerPool& pool = priority == Priority::kBackground ? WorkerPool::backgroundPool() : WorkerPool::defaultPool();
  return std::make_shared<SerialQueue>(std::move(label), &pool, false);
}

std::shared_ptr<SerialQueue> SerialQueue::main() {
  static auto* queue = new std::shared_ptr<SerialQueue>(
      std::make_shared<SerialQueue>("com.zarvo.main-thread", &WorkerPool::mainPool(), true));
  return *queue;
}

void SerialQueue::async(std::function<void()> task) {
  // The handler owns the queue while pending; its copy of the task goes with
  // it right after the run.
  std::shared_ptr<SerialQueue> self = std::static_pointer_cast<SerialQueue>(shared_from_this());
  boost::asio::post(impl_->strand, [self, task = std::move(task)]() mutable {
    self->runAsCurrent(task);
    task = nullptr;
  });
}

}  // namespace plat
