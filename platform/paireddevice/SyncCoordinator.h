// plat::paireddevice::SyncCoordinator and ProgressObserver: in-process
// stand-ins for the platform's paired-sync coordinator (it tells a service
// when the post-pairing sync wants it to start, and whether syncing is
// restricted; the service reports completion or failure back) and its
// progress observer (state 4: the post-pairing sync has finished). This
// platform has no paired device: tests drive both.
//
// Delegate calls go through the executor given with the delegate. The
// coordinator's start command is delivered on the calling thread of the test
// (the platform's queue), the observer's state changes through its executor.
// Thread-safe.
//
//   auto coordinator = std::make_shared<plat::paireddevice::SyncCoordinator>("com.zarvo.tandem.locationauth");
//   coordinator->setStartHandler([] { ... });
//   coordinator->sendStartSyncCommand();
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace plat::paireddevice {

class SyncCoordinator {
 public:
  explicit SyncCoordinator(std::string serviceID) : serviceID_(std::move(serviceID)) {}
  const std::string& serviceID() const { return serviceID_; }

  void setStartHandler(std::function<void()> handler);
  // 0: not restricted.
  int syncRestriction() const;
  void syncDidComplete();
  void syncDidFail(const std::string& error);
  // The post-pairing sync's progress, 0 to 1.
  void reportProgress(double progress);

  // ---- test controls ----
  void setSyncRestriction(int restriction);
  void sendStartSyncCommand();
  int completions() const;
  std::vector<std::string> failures() const;
  std::vector<double> progress() const;

 private:
  std::string serviceID_;
  mutable std::mutex mutex_;
  std::function<void()> start_;
  int restriction_ = 0;
  int completions_ = 0;
  std::vector<std::string> failures_;
  std::vector<double> progress_;
};

class ProgressObserver {
 public:
  static constexpr int kStateFinished = 4;
  using Executor = std::function<void(std::function<void()>)>;

  void setStateHandler(std::function<void(int state)> handler, Executor executor);
  int state() const;

  // ---- test controls ----
  void setState(int state);

 private:
  mutable std::mutex mutex_;
  std::function<void(int)> handler_;
  Executor executor_;
  int state_ = 0;
};

}  // namespace plat::paireddevice
