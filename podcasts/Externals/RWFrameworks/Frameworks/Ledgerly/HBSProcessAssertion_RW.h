// HBSProcessAssertion_RW: a process assertion of the platform (an in-process
// record of plat::apps: pid, flags, reason, name), held from creation until
// invalidate() or destruction. The platform never ends a record by itself,
// so the invalidation handler runs only from invalidate().
#pragma once

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

class HBSProcessAssertion_RW {
 public:
  using Handler = std::function<void()>;

  // `acquired` (may be empty) is told at once whether the record was taken.
  HBSProcessAssertion_RW(int pid, uint32_t flags, uint32_t reason, std::string name,
                         const std::function<void(bool acquired)>& acquired);
  ~HBSProcessAssertion_RW();
  HBSProcessAssertion_RW(const HBSProcessAssertion_RW&) = delete;
  HBSProcessAssertion_RW& operator=(const HBSProcessAssertion_RW&) = delete;

  void setInvalidationHandler(Handler handler);
  Handler invalidationHandler() const;
  void invalidate();
  bool isValid() const;

  const std::string& name() const { return name_; }
  uint32_t flags() const { return flags_; }
  uint32_t reason() const { return reason_; }
  static std::string NameForReason(uint32_t reason);

 private:
  const uint32_t flags_;
  const uint32_t reason_;
  const std::string name_;
  mutable std::mutex mutex_;
  Handler invalidationHandler_;
  uint64_t handle_ = 0;
};
