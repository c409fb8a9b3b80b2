// GXFenceDataDownloadManager_Type: what the fence data download manager
// publishes to the fence manager, fence by fence.
#pragma once

#include <cstdint>

#include "geofixd/Daemon/Providers/Location/Fence/GXFenceManager_Type.h"

namespace GXFenceDataDownloadManager_Type {

enum Notification : int32_t {
  kNotificationDataDownloaded = 0,          // fresh nearby data arrived for `fence`
  kNotificationDataDownloadFailed = 1,      // the query for `fence` failed
  kNotificationDataDownloadInvalidated = 2, // every stored download time is void
};

struct NotificationData {
  GXFenceManager_Type::Fence fence;
  bool isFirstDownload = false;
};

class Client;

}  // namespace GXFenceDataDownloadManager_Type
