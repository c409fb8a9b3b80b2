/*
 * Turns a station into a play queue by using its list of episode uuids twice: as an IN predicate
 * that says what to fetch and as the explicit order that says how to arrange it. create() sets up
 * the station watch, _load() reads the list before the first fetch, and a later station change
 * reads it again and refetches only if it differs. Station objects are read inside the library
 * context's blocks, and only strings leave them.
 */
#include "podcasts/Source/Classes/Support/BWPlaylistManifest.h"

#include "platform/activity/UserActivity.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

using P = PredicateBWAdditions;

const RWPlayerManifest::Class& BWPlaylistManifest::playlistClass() {
  static const Class& c =
      *new Class{"BWPlaylistManifest", std::string("playlist"), &BWPlaylistManifest::createManifestForActivity};
  return c;
}

const RWPlayerManifest::Class& BWPlaylistManifest::manifestClass() const { return playlistClass(); }

// Starts with the false predicate and no explicit order; both are replaced when _load() reads the
// station.
BWPlaylistManifest::BWPlaylistManifest(std::string playlistUuid, std::optional<std::string> initialEpisodeUuid)
    : BWPredicateManifest(std::move(initialEpisodeUuid), P::falsePredicate(), std::nullopt),
      playlistUuid_(std::move(playlistUuid)) {}

std::shared_ptr<BWPlaylistManifest> BWPlaylistManifest::create(const std::string& playlistUuid,
                                                               std::optional<std::string> initialEpisodeUuid) {
  std::shared_ptr<BWPlaylistManifest> m(new BWPlaylistManifest(playlistUuid, std::move(initialEpisodeUuid)));
  m->startObservingNotifications();
  m->_observeAllPropertyChangesForEntityName(BWPlaylist::kEntityName, P::format("%K == %@", {"uuid", playlistUuid}));
  if (auto a = m->activity()) a->addUserInfoEntry(kPlaylistUuidKey, plat::Value::string(playlistUuid));
  std::string title;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    if (BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, playlistUuid)) title = station.title();
  });
  if (!title.empty()) m->setTitle(title);
  return m;
}

bool BWPlaylistManifest::_updatePlaylistEpisodes() {
  std::vector<std::string> uuids;
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  ctx->performAndWait([&] {
    if (BWPlaylist station = BWPlaylist::playlistForUuid(*ctx, playlistUuid_))
      for (const auto& e : station.episodes()) uuids.push_back(e.uuid());
  });
  // Until a list is first taken over the order is nullopt, which equals no vector, so even an
  // empty station counts as a change once. Afterwards [A, B] against [B, A] is a change too, since
  // position matters.
  if (explicitSortOrder() == uuids) return false;
  setPredicate(P::format("%K IN %@", {"uuid", uuids}));
  setExplicitSortOrder(std::move(uuids));
  return true;
}

void BWPlaylistManifest::_load() {
  // Must come first: the base's _load() fetches at once with whatever predicate is set.
  _updatePlaylistEpisodes();
  BWPredicateManifest::_load();
}

void BWPlaylistManifest::_propertyDidChange() {
  // The loaded check stands first so that an unloaded queue does not take the list over here;
  // _load() will read it.
  if (!isLoaded() || !_updatePlaylistEpisodes()) return;
  std::weak_ptr<BWPredicateManifest> weak = std::static_pointer_cast<BWPredicateManifest>(shared_from_this());
  RWAVPlayer::performAsync([weak] {
    if (auto self = weak.lock()) self->_refetch();
  });
}

RWPlayerManifest::ManifestRef BWPlaylistManifest::createManifestForActivity(const plat::activity::UserActivity& activity) {
  auto station = activity.userInfoEntry(kPlaylistUuidKey);
  if (!station || !station->is(plat::Kind::String)) return nullptr;
  auto uuid = episodeUuidForActivity(activity);
  if (!uuid || uuid->empty()) return nullptr;
  return create(station->str(), *uuid);
}
