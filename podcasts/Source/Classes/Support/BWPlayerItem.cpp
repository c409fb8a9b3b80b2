/*
 * Decides, for one podcast episode in the player, whether it can play, which dialog explains a
 * refusal, which artwork is shown and what the now-playing info and user activity say. The episode
 * uuid drives the first two: if the library has that episode its own reason decides, otherwise
 * reachability does. Library objects are read inside performAndWait on the calling thread's
 * main-or-private context, so those calls block until the read is done. Assets go through one
 * factory, which gives the constructor's asset and those from makeAsset the same cache and folder
 * limits.
 */
#include "podcasts/Source/Classes/Support/BWPlayerItem.h"

#include "platform/activity/UserActivity.h"
#include "platform/media/Asset.h"
#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/UserActivityRWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/ApplicationRWCompatibility.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"
#include "podcasts/Source/Classes/Networking/BWImageDownloader.h"
#include "podcasts/Source/Classes/Support/BWAVAssetCache.h"
#include "podcasts/Source/Classes/Utility/BWEpisodeUnavailableUtil.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"

using plat::remote::NowPlayingInfo;

namespace {

// Why the library episode of `uuid` cannot play, read inside its context:
// none when there is no such episode.
struct EpisodeState {
  // Zero means playable; another value is handed on to pick the dialog.
  int64_t reason = 0;
  std::string podcastTitle;
};

// Copies the reason and title out as plain values inside the context, so callers can use them
// afterwards without touching library objects. An unset or empty uuid also gives no value, which
// callers take as the cue to fall back to reachability.
std::optional<EpisodeState> episodeState(const std::optional<std::string>& uuid) {
  if (!uuid || uuid->empty()) return std::nullopt;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  std::optional<EpisodeState> state;
  ctx->performAndWait([&] {
    BWEpisode e = BWEpisode::episodeForUuid(*ctx, *uuid);
    if (!e) return;
    BWPodcast podcast = e.podcast();
    // An episode without a podcast gets an empty title instead of a read through a null handle.
    state = EpisodeState{e.reasonForNotPlayable(), podcast ? podcast.title() : std::string()};
  });
  return state;
}

// The folders an episode's file may be played from: the application's own.
std::vector<std::string> applicationFolders() {
  std::vector<std::string> roots;
  for (std::string dir : {ApplicationRWCompatibility::applicationDocumentsDirectory(),
                          ApplicationRWCompatibility::applicationCacheDirectory()})
    if (!dir.empty()) roots.push_back(dir);
  if (auto shared = BWConstants::sharedDocumentsDirectory()) roots.push_back(*shared);
  return roots;
}

}  // namespace

// A null asset is passed on as null, since there is no URL to read from it.
BWPlayerItem::BWPlayerItem(const AssetRef& asset)
    : RWPlayerItem(asset ? createAssetForUrl(asset->url()) : AssetRef()) {}

// Static, because the constructor calls it while computing the base class's argument, before any
// part of the object exists.
BWPlayerItem::AssetRef BWPlayerItem::createAssetForUrl(const std::string& url) {
  plat::media::Asset::Options options;
  options.cache = BWAVAssetCache::sharedInstance().assetCache();
  options.fileRoots = applicationFolders();
  return plat::media::Asset::create(url, std::move(options));
}

BWEpisode BWPlayerItem::episode() const {
  if (!episodeUuid_ || episodeUuid_->empty()) return BWEpisode();
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  BWEpisode e;
  ctx->performAndWait([&] { e = BWEpisode::episodeForUuid(*ctx, *episodeUuid_); });
  return e;
}

// Reachability is not asked here once the library has the episode; the two answers are never
// combined.
bool BWPlayerItem::isPlayable() {
  if (auto state = episodeState(episodeUuid_)) return state->reason == 0;
  return BWReachability::sharedInstance().isReachable();
}

// Looks the episode up afresh, so the dialog follows the state at this moment, not the one
// isPlayable saw. The reason is passed on unchecked, 0 included, so ask isPlayable first.
void BWPlayerItem::notifyUserIsNotPlayable() {
  if (auto state = episodeState(episodeUuid_)) {
    BWEpisodeUnavailableUtil::showDialogForReason(state->reason, state->podcastTitle);
    return;
  }
  BWReachability::sharedInstance().showInternetUnreachableDialog();
}

std::string BWPlayerItem::subtileStringForPodcastTitle(const std::optional<std::string>& title,
                                                       const std::optional<double>& pubDate) {
  if (!title || title->empty()) return std::string();
  if (!pubDate) return *title;
  return plat::text::format(RWLocalization::format("NOWPLAYING_PODCAST_ARTIST_FORMAT", "%@ — %@"), *title,
                            DateBWAdditions::verboseDisplayString(*pubDate));
}

// The sources have a fixed order: a podcast uuid wins even when an artwork URL is set too. An
// empty completion is accepted on every path.
void BWPlayerItem::retrieveArtwork(ArtworkCompletion completion, plat::image::Size size) {
  auto store = BWImageStore::defaultStore();
  const std::string defaultKey = BWConstants::kLibraryDefaultImageKey;
  if (podcastUuid_) {
    const std::string key = store->hasItemForKey(*podcastUuid_) ? *podcastUuid_ : defaultKey;
    if (completion) completion(store->imageForKeySize(key, size));
    return;
  }
  if (artworkUrl_) {
    const std::string key = *artworkUrl_;
    // The URL doubles as the store key, so artwork downloaded once is found here without another
    // request.
    if (auto image = store->imageForKeySize(key, size)) {
      if (completion) completion(image);
      return;
    }
    // The callback captures copies and not `this`, so the item may be gone before the download
    // ends.
    BWImageDownloader::sharedInstance().downloadImageUrl(
        key, key, true, [store, key, defaultKey, size, completion](const plat::image::ImageRef&) {
          // The image passed in is ignored: the store is read again to get the requested size. If
          // it has nothing under the URL, the default image answers.
          auto image = store->imageForKeySize(key, size);
          if (!image) image = store->imageForKeySize(defaultKey, size);
          if (completion) completion(image);
        });
    return;
  }
  if (completion) completion(store->imageForKeySize(defaultKey, size));
}

NowPlayingInfo BWPlayerItem::nowPlayingInfo() {
  NowPlayingInfo info = RWPlayerItem::nowPlayingInfo();
  info.values->setEntry(NowPlayingInfo::kArtist, plat::Value::string(subtitle()));
  info.values->setEntry(NowPlayingInfo::kShareable, plat::Value::boolean(true));
  // 0 stands for "not set" and leaves the key out; negative ids are kept, so a persistent id of -7
  // is published.
  if (episodeStoreId_ != 0) info.values->setEntry(NowPlayingInfo::kStoreItemIdentifier, plat::Value::int64(episodeStoreId_));
  if (episodePID_ != 0) info.values->setEntry(NowPlayingInfo::kPersistentIdentifier, plat::Value::int64(episodePID_));
  // Remote controls name the track by it (a stale SetPosition is refused).
  if (episodeUuid_) info.values->setEntry(NowPlayingInfo::kContentIdentifier, plat::Value::string(*episodeUuid_));
  return info;
}

void BWPlayerItem::updateActivity(plat::activity::UserActivity* activity) {
  RWPlayerItem::updateActivity(activity);
  if (!activity) return;
  UserActivityRWAVPlayer::setItemIdentifier(*activity, episodeGuid_);
  UserActivityRWAVPlayer::setContainerIdentifier(*activity, podcastFeedUrl_);
}
