// GXFileUpdate: keeps one local data file fresh by downloading it again from
// one URL at an interval (a second interval while the network is reached
// over Wi-Fi), with exponential back-off after failures and the time of the
// last good update kept in the daemon cache under "FileUpdate." + URL.
//
// The update drives a GXFileDownload that its owner creates before and
// destroys after it (the update installs its own completion in it). Each
// transfer goes to "<path>.temp", which is renamed into place only after a
// successful transfer. The owner hears of each step through its status
// callback, in its silo and outside the update's mutex, so it may call back
// into the update (getUpdatePath, setNextUpdateTime, ...) from there.
//
// A failed rename backs off like a failed transfer: retrying at once would
// fail the same way, over and over.
//
//   GXFileUpdate update(silo, &Owner::onUpdate, owner, &download);
//   update.setUpdateSource("https://host/model.bin", path.c_str(), 60.0);
//   update.setUpdateRate(86400, 7 * 86400);
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "geofixd/Daemon/CSI/BasicMutex.h"
#include "geofixd/Shared/GXDaemonStatus_Type.h"

class GXFileDownload;
class GXSilo;
class GXTimer;

class GXFileUpdate {
 public:
  enum UpdateStatus : int32_t {
    kUpdateStatusStarted = 1,
    kUpdateStatusCompleted = 2,
    kUpdateStatusFailed = 3,
  };
  using StatusCallback = void (*)(GXFileUpdate* update, UpdateStatus status, void* context);

  GXFileUpdate(std::shared_ptr<GXSilo> silo, StatusCallback callback, void* context, GXFileDownload* download);

  // Virtual operations, in table order.
  virtual ~GXFileUpdate();
  virtual bool setUpdateSource(const char* url, const char* path, double timeout);
  virtual bool setUpdateRate(double rate, double wifiRate);
  virtual void setNextUpdateTime(double absoluteTime);
  virtual void stop();
  virtual void setEarliestUpdateTime(double absoluteTime);

  std::string getUpdateUrl();
  std::string getUpdatePath();
  double getNextUpdateTime();
  bool getLastUpdateTime(double& absoluteTime);

  // The daemon status's notification handler.
  void onStatusNotification(GXDaemonStatus_Type::Notification notification,
                            const GXDaemonStatus_Type::NotificationData& data);

  // Tests replace the daemon status: reachability is then read from `source`
  // and no status client is made (notifications are fed by the test). An
  // empty function restores the daemon status.
  static void setReachabilitySourceForTesting(std::function<int32_t()> source);

 private:
  static void onDownloadCompleted(GXFileDownload* download, bool success, void* context);
  void onDownloaded(GXFileDownload* download, bool success);
  void onUpdateTimer();
  void scheduleNextUpdate();
  int32_t reachability();
  void report(UpdateStatus status);

  BasicMutex mutex_{"GXFileUpdate", true, true};
  std::shared_ptr<GXSilo> silo_;
  StatusCallback callback_;
  void* context_;
  GXFileDownload* download_;
  std::shared_ptr<GXTimer> timer_;
  int32_t retryCount_ = 0;
  double timeout_ = -1;
  double updateRate_ = -1;
  double wifiUpdateRate_ = -1;
  double requestedUpdateTime_ = -1;
  double downloadStartTime_ = -1;
  double earliestUpdateTime_ = -1;
  bool isDownloading_ = false;
  // Between setUpdateRate and stop: reachability changes count.
  bool registered_ = false;
  std::string cacheKey_;
  std::string url_;
  std::string path_;
  std::string tempPath_;
  std::unique_ptr<GXDaemonStatus_Type::Client> statusClient_;
};
