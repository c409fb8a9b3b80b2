// BWConstants: the folders the application stores files in, and the names
// of its user-defaults keys and library files.
//
// Folders are answered as paths ending in "/" (the directory marker), or
// nullopt when the application group's shared container is not usable. They
// are looked up afresh on every call; safe from any thread (two first calls
// may both make a folder; the second finds it).
#pragma once

#include <optional>
#include <string>

class BWConstants {
 public:
  // User-defaults keys.
  static constexpr const char* kWiFiDownloadOnly = "BWWiFiDownloadOnly";
  static constexpr const char* kUseCustomColorsKey = "BWUseCustomColorsKey";
  static constexpr const char* kHasImportedMediaLibrary = "kBWHasImportedMediaLibrary";
  static constexpr const char* kRootSelectedTabKey = "kRootSelectedTabKey";
  static constexpr const char* kAutoDownloadLimit = "BWAutoDownloadLimit";
  static constexpr const char* kAllPodcastsLastUpdatedDate = "kBWAllPodcastsLastUpdatedDate";
  static constexpr const char* kAutoDownloadDarkLimit = "BWAutoDownloadDarkLimit";
  static constexpr const char* kFeedUpdateDarkLimit = "BWFeedUpdateDarkLimit";
  static constexpr const char* kFeedUpdateEveryHourValue = "BWFeedUpdateEveryHourValue";
  static constexpr const char* kFeedUpdateEverySixValue = "BWFeedUpdateEverySixValue";
  static constexpr const char* kFeedUpdateEveryDayValue = "BWFeedUpdateEveryDayValue";
  static constexpr const char* kFeedUpdateEveryWeekValue = "BWFeedUpdateEveryWeekValue";
  static constexpr const char* kFeedUpdateTimeoutIntervalKey = "BWFeedUpdateTimeoutIntervalKey";
  static constexpr const char* kDetectedCorruptDB = "BWDetectedCorruptDB";
  // Image-store key of the default artwork.
  static constexpr const char* kLibraryDefaultImageKey = "BWLibraryDefaultImageKey";
  // Identifiers and names.
  static constexpr const char* kApplicationIdentifier = "com.zarvo.podcasts";
  static constexpr const char* kApplicationGroupIdentifier = "K4WZ8Q2N7P.groups.com.zarvo.podcasts";
  static constexpr const char* kSharedDocumentsFolderName = "Documents";
  static constexpr const char* kSharedCacheFolderName = "Cache";
  static constexpr const char* kLibraryFileName = "BWLibrary.sqlite";
  static constexpr const char* kLibraryShmFileName = "BWLibrary.sqlite-shm";
  static constexpr const char* kLibraryWalFileName = "BWLibrary.sqlite-wal";

  static std::optional<std::string> sharedDocumentsDirectory();
  static std::optional<std::string> sharedCacheDirectory();
  // The application's own caches and documents folders.
  static std::optional<std::string> cachesDirectory();
  static std::optional<std::string> documentsDirectory();
};
