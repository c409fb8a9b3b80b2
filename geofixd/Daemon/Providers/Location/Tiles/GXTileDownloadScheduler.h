// GXTileDownloadScheduler: the download half of the tiles manager. It owns
// the two download slots ("Small", which may use the cellular link, and
// "Large", which may not), decides which listed tiles start and in which
// slot, takes each finished download through its two completion steps
// (decompress, then move into place and into the tile set), publishes
// kNotificationTileWasDownloaded per completion and
// kNotificationNoActiveDownloads when a check leaves both slots idle, and
// cancels, trims and refreshes the manager's download list.
//
// The download list itself stays the manager's (fTilesToDownload); the
// scheduler works on it under the manager's mutex, then the Wi-Fi database
// mutex, then a set's statistics lock.
//
// Threading: the manager's silo. Each completion step is posted as its own
// block, so step two runs after the download object has finished its cancel.
//
//   GXTileDownloadScheduler downloads(manager);   // in the manager's silo
//   downloads.createDownloads();
//   downloads.checkDownloadSchedule(now);
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class GXFileDownload;
class GXFileDownloadHttp;
class GXTileFile;
class GXTilesManagerService;
class GXTilesSet;

class GXTileDownloadScheduler {
 public:
  // One download slot.
  struct DownloadState {
    explicit DownloadState(const char* slotName);
    ~DownloadState();
    const char* name;
    bool isInUse = false;
    double startTime = 0;
    // Downloads started in the slot: a completion step belongs to the start
    // that was running when the download ended.
    uint64_t starts = 0;
    std::unique_ptr<GXFileDownloadHttp> download;
  };

  explicit GXTileDownloadScheduler(GXTilesManagerService& manager);
  ~GXTileDownloadScheduler();
  GXTileDownloadScheduler(const GXTileDownloadScheduler&) = delete;
  GXTileDownloadScheduler& operator=(const GXTileDownloadScheduler&) = delete;

  // Both slots' downloads, with automatic redirection.
  void createDownloads();
  // Cancels and deletes the large, then the small download.
  void deleteDownloads();

  void checkDownloadSchedule(double now);
  bool isCurrentTile(const GXTileFile& tile, double now) const;
  uint32_t getNumOfActiveDownloads() const;

  static void _tileDownloadCompleted(GXFileDownload* download, bool success, void* context);
  void tileDownloadCompleted(GXFileDownload* download, bool success, double now);
  void tileDecompressionCompleted(GXFileDownload* download, bool success, double now);
  void sendNotificationTileWasDownloaded(bool success, const GXTileFile& tile, const GXTilesSet& set);

  void cancelAllDownloads();
  void cleanUpDownloadList(double now);
  void refreshTilesDataIfNeeded();

  const DownloadState& smallSlot() const { return fSmallDownload; }
  const DownloadState& largeSlot() const { return fLargeDownload; }

 private:
  // The listed tile whose download is `download`; end() when none.
  GXTileFile* findDownloadListEntry(const GXFileDownload* download, bool& hasEntry) const;
  void postCheckDownloadSchedule(double now);
  // The number of the running start of `download`'s slot; 0 when it runs none.
  uint64_t runningStart(const GXFileDownload* download) const;

  GXTilesManagerService& fManager;
  DownloadState fSmallDownload{"Small"};
  DownloadState fLargeDownload{"Large"};
};
