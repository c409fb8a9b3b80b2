#include "platform/operations/OperationQueue.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace plat {

// Shared by the queue, its workers and its operations' observers, so that a
// worker finishing an operation after the queue's last owner let go (even on
// that worker) never touches freed memory.
struct OperationQueue::State : std::enable_shared_from_this<OperationQueue::State> {
  struct Entry {
    std::shared_ptr<Operation> operation;
    Operation::ObserverToken token = 0;
    uint64_t order = 0;
    bool started = false;
  };

  std::mutex mutex;
  std::condition_variable changed;
  std::vector<Entry> entries;
  std::deque<std::shared_ptr<Operation>> toRun;
  std::vector<std::thread> workers;
  size_t idleWorkers = 0;
  size_t executing = 0;
  uint64_t nextOrder = 0;
  int width = kDefaultMaxConcurrentOperationCount;
  bool suspended = false;
  bool stopping = false;

  size_t widthLocked() const {
    if (width > 0) return static_cast<size_t>(width);
    return std::max<size_t>(2, std::thread::hardware_concurrency());
  }

  void pumpLocked() {
    if (suspended && !stopping) return;
    while (executing < widthLocked()) {
      Entry* best = nullptr;
      for (auto& e : entries) {
        if (e.started || !e.operation->isReady()) continue;
        const int p = static_cast<int>(e.operation->queuePriority());
        if (!best || p > static_cast<int>(best->operation->queuePriority()) ||
            (p == static_cast<int>(best->operation->queuePriority()) && e.order < best->order))
          best = &e;
      }
      if (!best) break;
      best->started = true;
      ++executing;
      toRun.push_back(best->operation);
      // Idle workers already owe the operations queued before this one.
      if (toRun.size() > idleWorkers && workers.size() < widthLocked()) {
        std::shared_ptr<State> self = shared_from_this();
        try {
          // Once the queue is gone nobody joins: a worker made for what it
          // left runs on its own (kept, it would end the process with the
          // state).
          if (stopping)
            std::thread([self] { self->workerLoop(); }).detach();
          else
            workers.emplace_back([self] { self->workerLoop(); });
        } catch (const std::system_error&) {
          // No thread to be had (out of threads): what is queued waits for a
          // worker of the queue's, or for one a later pump starts.
          break;
        }
      }
    }
    changed.notify_all();
  }

  void workerLoop() {
    std::unique_lock<std::mutex> lock(mutex);
    while (true) {
      ++idleWorkers;
      changed.wait(lock, [this] { return stopping || !toRun.empty(); });
      --idleWorkers;
      if (toRun.empty()) {
        if (stopping) return;
        continue;
      }
      std::shared_ptr<Operation> op = std::move(toRun.front());
      toRun.pop_front();
      lock.unlock();
      op->start();
      op.reset();
      lock.lock();
    }
  }

  void finished(Operation* operation) {
    std::shared_ptr<Operation> keep;
    Operation::ObserverToken token = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      auto it = std::find_if(entries.begin(), entries.end(),
                             [&](const Entry& e) { return e.operation.get() == operation; });
      if (it == entries.end()) return;
      keep = it->operation;
      token = it->token;
      if (it->started && executing > 0) --executing;
      entries.erase(it);
      pumpLocked();
    }
    changed.notify_all();
    keep->removeStateObserver(token);
  }
};

std::shared_ptr<OperationQueue> OperationQueue::create(std::string name) {
  return std::make_shared<OperationQueue>(std::move(name));
}

OperationQueue::OperationQueue(std::string name) : name_(std::move(name)), state_(std::make_shared<State>()) {}

OperationQueue::~OperationQueue() {
  cancelAllOperations();
  std::vector<std::thread> workers;
  bool onWorker = false;
  {
    std::unique_lock<std::mutex> lock(state_->mutex);
    for (const auto& t : state_->workers) onWorker = onWorker || t.get_id() == std::this_thread::get_id();
    // Operations not started yet now start and, cancelled, finish at once.
    state_->suspended = false;
    state_->pumpLocked();
    if (!onWorker) state_->changed.wait(lock, [this] { return state_->entries.empty(); });
    state_->stopping = true;
    workers.swap(state_->workers);
  }
  state_->changed.notify_all();
  for (auto& t : workers) {
    if (t.get_id() == std::this_thread::get_id()) {
      t.detach();  // the last owner let go inside one of its operations
    } else if (onWorker) {
      t.detach();
    } else {
      t.join();
    }
  }
}

void OperationQueue::setMaxConcurrentOperationCount(int count) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->width = count == 0 ? 1 : count;
  state_->pumpLocked();
}

int OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->width;
}

void OperationQueue::setSuspended(bool suspended) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  state_->suspended = suspended;
  if (!suspended) state_->pumpLocked();
}

bool OperationQueue::isSuspended() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->suspended;
}

bool OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
  if (!operation || operation->isFinished() || operation->isExecuting()) return false;
  std::weak_ptr<State> weak = state_;
  Operation* raw = operation.get();
  std::lock_guard<std::mutex> lock(state_->mutex);
  if (state_->stopping) return false;
  // In this queue or another: two queues would each start it.
  if (operation->queued_.exchange(true)) return false;
  State::Entry entry;
  entry.operation = operation;
  entry.order = state_->nextOrder++;
  entry.token = operation->addStateObserver([weak, raw](Operation& op, std::string_view key, bool prior) {
    if (prior || key != "isFinished" || !op.isFinished()) return;
    if (auto state = weak.lock()) state->finished(raw);
  });
  state_->entries.push_back(std::move(entry));
  state_->pumpLocked();
  return true;
}

void OperationQueue::cancelAllOperations() {
  // Those not started first: a running one that ends when cancelled frees its
  // place, and the next would start before its own cancel came.
  std::vector<std::shared_ptr<Operation>> waiting, running;
  {
    std::lock_guard<std::mutex> lock(state_->mutex);
    for (const auto& e : state_->entries) (e.started ? running : waiting).push_back(e.operation);
  }
  for (const auto& op : waiting) op->cancel();
  for (const auto& op : running) op->cancel();
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  std::vector<std::shared_ptr<Operation>> out;
  for (const auto& e : state_->entries) out.push_back(e.operation);
  return out;
}

size_t OperationQueue::operationCount() const {
  std::lock_guard<std::mutex> lock(state_->mutex);
  return state_->entries.size();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  std::unique_lock<std::mutex> lock(state_->mutex);
  state_->changed.wait(lock, [this] { return state_->entries.empty(); });
}

}  // namespace plat
