// plat::markup::ManagedValue: a script function kept alive after the call
// that handed it over returned (it sits in the heap's stash until the last
// reference goes). Any thread may hold and drop one; calling it runs on the
// heap's queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "platform/status/StatusOr.h"
#include "platform/value/Value.h"

namespace plat::markup {

class AppContext;

class ManagedValue : public std::enable_shared_from_this<ManagedValue> {
 public:
  ManagedValue(std::weak_ptr<AppContext> context, uint64_t slot) : context_(std::move(context)), slot_(slot) {}
  ~ManagedValue();
  ManagedValue(const ManagedValue&) = delete;
  ManagedValue& operator=(const ManagedValue&) = delete;

  // Heap queue only: calls the function with the arguments; its result, or
  // the script's error.
  StatusOr<ValueRef> call(const std::vector<ValueRef>& arguments) const;
  // From anywhere: the context calls it asynchronously; `done` (optional,
  // heap queue) gets the result.
  void callAsync(std::vector<ValueRef> arguments, std::function<void(const StatusOr<ValueRef>&)> done = nullptr) const;

  std::shared_ptr<AppContext> appContext() const { return context_.lock(); }
  uint64_t slot() const { return slot_; }

 private:
  std::weak_ptr<AppContext> context_;
  uint64_t slot_;
};

}  // namespace plat::markup
