#include "geofixd/Daemon/Providers/Location/Fence/GXFenceDataDownloadManager.h"

#include <utility>

#include "geofixd/Daemon/CSI/GXMutexGuard.h"
#include "geofixd/Shared/GXLogInterface.h"

#define DLOG(...)                                                                \
  do {                                                                           \
    if (GXLogIsEnabled("Generic", kGXLogStatus))                                 \
      GXLogPrint("Generic", true, kGXLogStatus, __PRETTY_FUNCTION__, __VA_ARGS__); \
  } while (0)

GXFenceDataDownloadManager::GXFenceDataDownloadManager(std::shared_ptr<GXSilo> silo)
    : GXNotifier("GXFenceDataDownloadManager", std::move(silo)) {}

GXFenceDataDownloadManager::~GXFenceDataDownloadManager() { DLOG("Fence: delete GXFenceDataDownloadManager\n"); }

void GXFenceDataDownloadManager::addFencesForDataDownload(const GXFenceManager_Type::FenceDownloadMap& fences) {
  GXMutexGuard guard(fMutex);
  DLOG("Fence: Adding %ld fences for download\n", static_cast<long>(fences.size()));
}

void GXFenceDataDownloadManager::removeFencesForDataDownload(const GXFenceManager_Type::FencesVector& fences) {
  GXMutexGuard guard(fMutex);
  DLOG("Removing %ld fences for download\n", static_cast<long>(fences.size()));
}

void GXFenceDataDownloadManager::removeAllFencesForDataDownload() {
  GXMutexGuard guard(fMutex);
  DLOG("Fence: Removing all fences for download, fences, %lu\n", 0ul);
}

void GXFenceDataDownloadManager::refreshDataForFence(const GXFenceManager_Type::Fence& fence) {
  GXMutexGuard guard(fMutex);
  DLOG("Fence: refreshDataForFence, %s\n", fence.description().c_str());
}

void GXFenceDataDownloadManager::checkDownloadState() {}

void GXFenceDataDownloadManager::scheduleNextTimer() {}

std::string GXFenceDataDownloadManager::notificationName(
    const GXFenceDataDownloadManager_Type::Notification& notification) {
  return std::to_string(static_cast<int32_t>(notification));
}

std::unique_ptr<GXFenceDataDownloadManager_Type::Client> GXFenceDataDownloadManager_Type::Client::create(
    GXFenceDataDownloadManager* manager, Callback callback, void* context, std::shared_ptr<GXSilo> silo) {
  return std::make_unique<Client>(static_cast<GXNotifierBase*>(manager), std::move(silo), std::move(callback),
                                  context);
}
