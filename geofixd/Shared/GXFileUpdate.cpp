/*
 * Keeps a local file up to date from a URL. scheduleNextUpdate() arms the timer, onUpdateTimer()
 * starts a download into a temporary file, and onDownloaded() renames that over the real one and
 * schedules again, or arms a delayed retry. A change of reachability also leads back to
 * scheduleNextUpdate(). Nothing is scheduled while the URL is empty, so setUpdateSource() comes
 * before setUpdateRate(). Locked methods call one another, so mutex_ has to be recursive.
 */
#include "geofixd/Shared/GXFileUpdate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Daemon/Intersilo/GXDaemonStatus.h"
#include "geofixd/Daemon/Intersilo/GXServiceVendor.h"
#include "geofixd/Daemon/Intersilo/GXSilo.h"
#include "geofixd/Daemon/Intersilo/GXTimer.h"
#include "geofixd/Daemon/Utilities/GXDaemonCache.h"
#include "geofixd/Shared/GXCommonFiles.h"
#include "geofixd/Shared/GXCommonTime.h"
#include "geofixd/Shared/GXFileDownload.h"
#include "geofixd/Shared/GXLogInterface.h"

namespace {

std::mutex gSourceMutex;
std::function<int32_t()> gReachabilitySource;

// Returns a copy, so that the source is called without gSourceMutex held.
std::function<int32_t()> testingSource() {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  return gReachabilitySource;
}

}  // namespace

// Takes full effect only if set before an update is constructed, since the constructor makes no
// status client while a source is present. An empty function brings back the daemon's own status.
void GXFileUpdate::setReachabilitySourceForTesting(std::function<int32_t()> source) {
  std::lock_guard<std::mutex> lock(gSourceMutex);
  gReachabilitySource = std::move(source);
}

GXFileUpdate::GXFileUpdate(std::shared_ptr<GXSilo> silo, StatusCallback callback, void* context,
                           GXFileDownload* download)
    : silo_(std::move(silo)), callback_(callback), context_(context), download_(download) {
  timer_ = silo_->newTimer();
  timer_->setHandler([this] { onUpdateTimer(); });
  const GXIntersiloServiceClass* statusClass = nullptr;
  GXServiceVendor::getKeyClassAndSiloForServiceWithName(&statusClass, nullptr, GXDaemonStatus::kServiceName);
  // Without a client the timer alone drives the updates, which is why later uses of statusClient_
  // test it first.
  if (!testingSource() && statusClass != nullptr) {
    statusClient_ = GXDaemonStatus_Type::Client::create(
        [this](int32_t, const GXDaemonStatus_Type::Notification& n, const GXDaemonStatus_Type::NotificationData& d,
               void*) {
          silo_->assertInside();
          onStatusNotification(n, d);
        },
        this, silo_);
  }
  if (download_ != nullptr) download_->setCompletion(&GXFileUpdate::onDownloadCompleted, this);
}

GXFileUpdate::~GXFileUpdate() {
  // Comes first because stop() still needs the timer and the status client that are dropped below.
  stop();
  if (timer_) timer_->invalidate();
  timer_.reset();
  statusClient_.reset();
}

int32_t GXFileUpdate::reachability() {
  if (auto source = testingSource()) return source();
  int32_t r = 0;
  GXDaemonStatus::doSync([&](GXDaemonStatus* s) {
    if (s != nullptr) r = s->getReachability();
  });
  return r;
}

// Both callers have left their guarded block by now, so the owner's callback runs without their
// hold on mutex_.
void GXFileUpdate::report(UpdateStatus status) {
  if (callback_ != nullptr) callback_(this, status, context_);
}

bool GXFileUpdate::setUpdateSource(const char* url, const char* path, double timeout) {
  GXMutexGuard guard(mutex_);
  // The running transfer still needs the old paths and cache key: onDownloaded() renames tempPath_
  // to path_ when it ends.
  if (isDownloading_) {
    GXLOG_ERROR("%s downloading in progress, cannot change update settings\n", url_.c_str());
    return false;
  }
  url_ = url != nullptr ? url : "";
  path_ = path != nullptr ? path : "";
  timeout_ = timeout;
  cacheKey_ = "FileUpdate." + url_;
  // The temporary file sits beside the target, so /d/a is loaded as /d/a.temp and the rename stays
  // within one directory.
  tempPath_ = path_ + ".temp";
  if (!GXCommonCreateDirectoryPath(path_.c_str(), getuid(), getgid())) {
    GXLOG_ERROR("could not create path %s\n", path_.c_str());
  }
  return true;
}

bool GXFileUpdate::setUpdateRate(double rate, double wifiRate) {
  GXMutexGuard guard(mutex_);
  updateRate_ = rate;
  wifiUpdateRate_ = wifiRate;
  // The WiFi interval may not exceed a positive general one: rates of 3600 and 7200 become 3600
  // and 3600. A general rate of 0 or less leaves the WiFi rate alone, so updates by interval then
  // happen only at kReachabilityLarge.
  if (updateRate_ > 0 && updateRate_ < wifiUpdateRate_) {
    GXLOG("Generic", kGXLogWarning,
          "update rate %.3fs is shorter than WiFi update rate %.3fs - overriding WiFi update rate\n", updateRate_,
          wifiUpdateRate_);
    wifiUpdateRate_ = updateRate_;
  }
  if (statusClient_) statusClient_->registerForNotification(GXDaemonStatus_Type::kNotificationReachability);
  registered_ = true;
  scheduleNextUpdate();
  return true;
}

void GXFileUpdate::scheduleNextUpdate() {
  GXMutexGuard guard(mutex_);
  // A running download needs no timer, as its completion schedules the next update.
  if (url_.empty() || isDownloading_) return;
  // With now at 1000 and an interval of 100, a last update at 950 gives 1050, one at 800 is
  // overdue and gives 1000, and one at 1200, ahead of the clock, gives 1100. A requested time can
  // only bring the result forward, while earliestUpdateTime_ can only push it back.
  const double interval = reachability() == GXDaemonStatus_Type::kReachabilityLarge ? wifiUpdateRate_ : updateRate_;
  const double now = GXCommonGetCurrentReferenceTime();
  double next = now;
  if (interval > 0) {
    double last = 0;
    // A last update ahead of the clock (set back since) counts from now;
    // counting from it would keep the file stale until the clock caught up.
    if (getLastUpdateTime(last) && last >= now - interval) next = std::min(last, now) + interval;
    if (requestedUpdateTime_ >= 0 && requestedUpdateTime_ < next) next = requestedUpdateTime_;
  } else {
    next = -1;
  }
  if (earliestUpdateTime_ > 0 && earliestUpdateTime_ > next) next = earliestUpdateTime_;
  // A next of -1 leaves the timer as it is.
  if (next > 0) timer_->setNextFireTime(next);
}

bool GXFileUpdate::getLastUpdateTime(double& absoluteTime) {
  GXMutexGuard guard(mutex_);
  struct stat st {};
  // A missing file counts as never updated, even if the cache still has a time for it, so it is
  // fetched again without waiting for the interval.
  if (path_.empty() || ::stat(path_.c_str(), &st) != 0) return false;
  double value = 0;
  if (!GXDaemonCache::instance()->get(cacheKey_.c_str(), value, -1)) return false;
  absoluteTime = value;
  return true;
}

void GXFileUpdate::onUpdateTimer() {
  UpdateStatus status;
  {
    GXMutexGuard guard(mutex_);
    // The timer is not armed again here; the notification that reachability is back does that.
    if (reachability() == GXDaemonStatus_Type::kReachabilityUnavailable) {
      GXLOG("Generic", kGXLogStatus, "data reachability is not available - not downloading %s\n", url_.c_str());
      return;
    }
    if (download_->download(url_.c_str(), tempPath_.c_str(), timeout_)) {
      // Set under the same lock as the start, so stop() on another thread cannot see a running
      // transfer without its flag.
      isDownloading_ = true;
      downloadStartTime_ = GXCommonGetCurrentReferenceTime();
      status = kUpdateStatusStarted;
    } else {
      GXLOG("Generic", kGXLogWarning, "could not download from %s to %s\n", url_.c_str(), tempPath_.c_str());
      status = kUpdateStatusFailed;
    }
  }
  report(status);
}

void GXFileUpdate::onDownloadCompleted(GXFileDownload* download, bool success, void* context) {
  auto* self = static_cast<GXFileUpdate*>(context);
  self->silo_->assertInside();
  self->onDownloaded(download, success);
}

void GXFileUpdate::onDownloaded(GXFileDownload*, bool success) {
  UpdateStatus status = kUpdateStatusFailed;
  {
    GXMutexGuard guard(mutex_);
    // Has to be cleared before scheduleNextUpdate(), which returns at once while it is set.
    isDownloading_ = false;
    bool backOff = !success;
    if (success) {
      // rename() replaces the target in one step, so readers find either the old file or the new
      // one. If it fails, the old file stays, the status remains failed and the retry delay
      // applies as for a failed transfer.
      if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        GXLOG_ERROR("***could not rename %s to %s***\n", tempPath_.c_str(), path_.c_str());
        backOff = true;
      } else {
        GXLOG("Generic", kGXLogStatus, "download completed to %s\n", path_.c_str());
        struct stat st {};
        if (::stat(path_.c_str(), &st) == 0) {
          // Shifts the file time from seconds since 1970 to seconds since 2001, the scale on which
          // it is compared with the current reference time: 978307260 is stored as 60.
          GXDaemonCache::instance()->set(cacheKey_.c_str(),
                                         static_cast<double>(st.st_mtime) - 978307200.0);
        } else {
          GXLOG("Generic", kGXLogWarning, "could not get modified time for %s\n", path_.c_str());
        }
        // The request and the back-off are cleared before scheduling, or they would still shift
        // the next regular update.
        requestedUpdateTime_ = -1;
        status = kUpdateStatusCompleted;
        earliestUpdateTime_ = -1;
        retryCount_ = 0;
        scheduleNextUpdate();
      }
    } else {
      GXLOG("Generic", kGXLogWarning, "could not download from %s to %s\n", url_.c_str(), tempPath_.c_str());
    }
    if (backOff) {
      if (reachability() != GXDaemonStatus_Type::kReachabilityUnavailable) {
        const double delay = GXCommonRandomJitter(retryCount_, 10.0, 4);
        // Kept as well as put on the timer, so that a reachability change during the delay cannot
        // schedule the retry any sooner.
        earliestUpdateTime_ = GXCommonGetCurrentReferenceTime() + delay;
        GXLOG("Generic", kGXLogStatus, "retry count %d, will re-download for %s after delay of %f\n", retryCount_,
              url_.c_str(), delay);
        ++retryCount_;
        timer_->setNextFireTime(earliestUpdateTime_);
      } else {
        GXLOG("Generic", kGXLogStatus, "data reachability is not available - not retrying %s\n", url_.c_str());
      }
    }
  }
  report(status);
}

void GXFileUpdate::setNextUpdateTime(double absoluteTime) {
  GXMutexGuard guard(mutex_);
  if (isDownloading_) return;
  requestedUpdateTime_ = absoluteTime;
  // Only ever moves the timer forward to an earlier time; a later request is just remembered for
  // scheduleNextUpdate().
  if (absoluteTime < timer_->nextFireTime()) timer_->setNextFireTime(absoluteTime);
}

void GXFileUpdate::setEarliestUpdateTime(double absoluteTime) {
  GXMutexGuard guard(mutex_);
  // The bound only rises: 500 followed by 300 stays 500, until a completed download resets it. An
  // armed timer is not moved.
  if (absoluteTime > earliestUpdateTime_) earliestUpdateTime_ = absoluteTime;
}

void GXFileUpdate::stop() {
  GXMutexGuard guard(mutex_);
  if (statusClient_) statusClient_->unregisterForNotification(GXDaemonStatus_Type::kNotificationReachability);
  registered_ = false;
  if (isDownloading_) {
    download_->cancel();
    // cancel() never reaches the completion callback, so the flag must be cleared here. The URL
    // and path are kept, and setUpdateRate() can start the updates again.
    isDownloading_ = false;
  }
  updateRate_ = -1;
  wifiUpdateRate_ = -1;
  requestedUpdateTime_ = -1;
  if (timer_) timer_->setNextFireTime(GXTimer::kNever);
}

void GXFileUpdate::onStatusNotification(GXDaemonStatus_Type::Notification notification,
                                        const GXDaemonStatus_Type::NotificationData& data) {
  GXMutexGuard guard(mutex_);
  // Unregistering is asynchronous: a change published before stop() may
  // still arrive, and must not arm the stopped update's back-off again.
  if (!registered_) return;
  if (notification == GXDaemonStatus_Type::kNotificationReachability &&
      data.reachabilityChange.current != GXDaemonStatus_Type::kReachabilityUnavailable) {
    // Recomputed even when data was already reachable, since the interval depends on the kind of
    // reachability.
    scheduleNextUpdate();
  }
}

std::string GXFileUpdate::getUpdateUrl() {
  GXMutexGuard guard(mutex_);
  // The copy is made under the lock, so a later setUpdateSource() does not affect the caller's
  // string.
  return url_;
}

std::string GXFileUpdate::getUpdatePath() {
  GXMutexGuard guard(mutex_);
  return path_;
}

double GXFileUpdate::getNextUpdateTime() {
  GXMutexGuard guard(mutex_);
  return timer_->nextFireTime();
}
