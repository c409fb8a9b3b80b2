// plat::ProcessTransaction: a named mark that the process is doing work that
// its launcher must not cut short by reclaiming it.
//
// Linux has no launcher that reclaims idle user programs, so this is an
// in-process registry like that of power assertions (PowerRegistry.h): a
// transaction is listed from create() until release() or destruction. The
// daemon's own code consults the list (for example to see whether it is
// busy), and tests read it. Names need not be unique. Thread-safe.
//
// Example:
//   auto t = plat::ProcessTransaction::create("GXDaemonStatus.keepalive");
//   ...
//   t.reset();   // or t->release()
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

namespace plat {

class ProcessTransaction {
 public:
  static std::unique_ptr<ProcessTransaction> create(std::string name);
  // Releases the transaction if it is still held.
  ~ProcessTransaction();
  ProcessTransaction(const ProcessTransaction&) = delete;
  ProcessTransaction& operator=(const ProcessTransaction&) = delete;

  // Takes the transaction off the list; later calls do nothing.
  void release();
  bool isHeld() const;

  // A number unique among the transactions of this process (never 0).
  uint64_t id() const { return id_; }
  const std::string& name() const { return name_; }

 private:
  ProcessTransaction(uint64_t id, std::string name);

  uint64_t id_;
  std::string name_;
  std::atomic<bool> held_{true};
};

}  // namespace plat
