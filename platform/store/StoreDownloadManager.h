// plat::StoreDownloadManager: a client's manager of the store's download
// service, configured with the kinds of download it follows, whether
// downloads begun outside the client are filtered out, the identifier its
// state persists under and the download and external properties it reads in
// advance.
//
// This platform has no store download service: a manager records the
// options it was made with and runs no download. The state a service keeps
// per persistence identifier is a process-wide count of the managers made
// under that identifier since its state was last removed. Thread-safe.
//
//   plat::StoreDownloadManager::removePersistedState("com.zarvo.podcasts");
//   auto manager = std::make_shared<plat::StoreDownloadManager>(options);
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

struct StoreDownloadManagerOptions {
  std::vector<std::string> downloadKinds;
  bool shouldFilterExternalOriginatedDownloads = true;
  std::string persistenceIdentifier;
  std::vector<std::string> prefetchedDownloadProperties;
  std::vector<std::string> prefetchedDownloadExternalProperties;
};

class StoreDownloadManager {
 public:
  // Download kinds.
  static constexpr const char* kKindPodcast = "podcast";
  static constexpr const char* kKindVideoPodcast = "videoPodcast";

  // Download properties.
  static constexpr const char* kPropertyDownloadPhase = "downloadPhase";
  static constexpr const char* kPropertyLibraryItemIdentifier = "libraryItemIdentifier";
  static constexpr const char* kPropertyKind = "kind";
  static constexpr const char* kPropertyEncodedErrorData = "encodedErrorData";
  static constexpr const char* kPropertyAssetURL = "assetURL";
  static constexpr const char* kPropertyAssetDestinationURL = "assetDestinationURL";
  static constexpr const char* kPropertyPodcastType = "podcastType";
  static constexpr const char* kPropertyPodcastEpisodeGUID = "podcastEpisodeGUID";
  static constexpr const char* kPropertyTitle = "title";
  static constexpr const char* kPropertyReleaseDate = "releaseDate";
  static constexpr const char* kPropertyPodcastFeedURL = "podcastFeedURL";
  static constexpr const char* kPropertyStoreItemIdentifier = "storeItemIdentifier";
  static constexpr const char* kPropertyCollectionName = "collectionName";
  static constexpr const char* kPropertyArtistName = "artistName";
  static constexpr const char* kPropertyGenre = "genre";
  static constexpr const char* kPropertyStoreCollectionIdentifier = "storeCollectionIdentifier";
  static constexpr const char* kPropertyLongDescription = "longDescription";
  static constexpr const char* kPropertyShortDescription = "shortDescription";
  static constexpr const char* kPropertySuppressErrorDialogs = "suppressErrorDialogs";

  // External properties.
  static constexpr const char* kExternalBytesDownloaded = "bytesDownloaded";
  static constexpr const char* kExternalBytesTotal = "bytesTotal";
  static constexpr const char* kExternalEstimatedTimeRemaining = "estimatedTimeRemaining";
  static constexpr const char* kExternalPercentComplete = "percentComplete";
  static constexpr const char* kExternalNetworkConstraints = "networkConstraints";
  static constexpr const char* kExternalBytesUploaded = "bytesUploaded";
  static constexpr const char* kExternalBytesUploadTotal = "bytesUploadTotal";
  static constexpr const char* kExternalPolicy = "policy";
  static constexpr const char* kExternalPolicySizeLimit = "policySizeLimit";
  static constexpr const char* kExternalStatusDescription = "statusDescription";

  explicit StoreDownloadManager(StoreDownloadManagerOptions options);

  const StoreDownloadManagerOptions& options() const { return options_; }

  // Forgets the state kept under the identifier.
  static void removePersistedState(const std::string& persistenceIdentifier);
  // The managers made under the identifier since its state was last removed.
  static uint64_t persistedManagerCount(const std::string& persistenceIdentifier);

 private:
  StoreDownloadManagerOptions options_;
};

}  // namespace plat
