/*
 * Builds a store download manager from fixed options, after clearing what is persisted under the
 * same identifier.
 */
#include "podcasts/Source/Classes/Utility/BWKSDownloadUtil.h"

#include <utility>

std::shared_ptr<plat::StoreDownloadManager> BWKSDownloadUtil::createDownloadManager() {
  using M = plat::StoreDownloadManager;
  // Must come before the manager is made below, or the new manager's own state would be removed. A
  // second call clears the state of an earlier manager even if that one is still held.
  M::removePersistedState(kPersistenceIdentifier);
  plat::StoreDownloadManagerOptions options;
  options.downloadKinds = {M::kKindPodcast, M::kKindVideoPodcast};
  options.shouldFilterExternalOriginatedDownloads = false;
  options.persistenceIdentifier = kPersistenceIdentifier;
  // The unit test pins the number of entries in this list and the next, and their first and last
  // ones, so a change here needs a change there.
  options.prefetchedDownloadProperties = {
      M::kPropertyDownloadPhase,       M::kPropertyLibraryItemIdentifier,
      M::kPropertyKind,                M::kPropertyEncodedErrorData,
      M::kPropertyAssetURL,            M::kPropertyAssetDestinationURL,
      M::kPropertyPodcastType,         M::kPropertyPodcastEpisodeGUID,
      M::kPropertyTitle,               M::kPropertyReleaseDate,
      M::kPropertyPodcastFeedURL,      M::kPropertyStoreItemIdentifier,
      M::kPropertyCollectionName,      M::kPropertyArtistName,
      M::kPropertyGenre,               M::kPropertyStoreCollectionIdentifier,
      M::kPropertyLongDescription,     M::kPropertyShortDescription,
      M::kPropertySuppressErrorDialogs};
  options.prefetchedDownloadExternalProperties = {
      M::kExternalBytesDownloaded,  M::kExternalBytesTotal,        M::kExternalEstimatedTimeRemaining,
      M::kExternalPercentComplete,  M::kExternalNetworkConstraints, M::kExternalBytesUploaded,
      M::kExternalBytesUploadTotal, M::kExternalPolicy,            M::kExternalPolicySizeLimit,
      M::kExternalStatusDescription};
  return std::make_shared<M>(std::move(options));
}
