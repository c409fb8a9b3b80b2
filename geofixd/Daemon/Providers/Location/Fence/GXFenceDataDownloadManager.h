// GXFenceDataDownloadManager: keeps nearby cell and Wi-Fi data fresh for the
// fences being monitored.
//
// A member object of the fence manager, made, called and destroyed in its
// silo; not vended; its one client is the fence manager. This is its least
// form: it takes the fence manager's calls and requests nothing, so it never
// publishes. The downloads themselves come with its own work later.
//
//   GXFenceDataDownloadManager downloads(silo);     // in the silo
//   downloads.addFencesForDataDownload(map);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "geofixd/Daemon/Intersilo/GXNotifier.h"
#include "geofixd/Daemon/Providers/Location/Fence/GXFenceDataDownloadManager_Type.h"

class GXFenceDataDownloadManager
    : public GXNotifier<GXFenceDataDownloadManager_Type::Notification,
                        GXFenceDataDownloadManager_Type::NotificationData, char, std::string> {
 public:
  explicit GXFenceDataDownloadManager(std::shared_ptr<GXSilo> silo);
  ~GXFenceDataDownloadManager() override;

  void addFencesForDataDownload(const GXFenceManager_Type::FenceDownloadMap& fences);
  void removeFencesForDataDownload(const GXFenceManager_Type::FencesVector& fences);
  void removeAllFencesForDataDownload();
  void refreshDataForFence(const GXFenceManager_Type::Fence& fence);
  void checkDownloadState();
  void scheduleNextTimer();
  // Queries in flight: none in this form.
  unsigned getNumOfPendingQueries() const { return 0; }

  std::string notificationName(const GXFenceDataDownloadManager_Type::Notification& notification) override;
  bool registerForNotificationInternal(const GXFenceDataDownloadManager_Type::Notification&) override { return true; }
  bool unregisterForNotificationInternal(const GXFenceDataDownloadManager_Type::Notification&) override {
    return true;
  }
};

// A client of one download manager, in its silo.
class GXFenceDataDownloadManager_Type::Client : public GXFenceDataDownloadManager::Client {
 public:
  using GXFenceDataDownloadManager::Client::Client;
  static std::unique_ptr<Client> create(GXFenceDataDownloadManager* manager, Callback callback, void* context,
                                        std::shared_ptr<GXSilo> silo);
};
