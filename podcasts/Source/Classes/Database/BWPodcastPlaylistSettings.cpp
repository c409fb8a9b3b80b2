/*
 * Wraps one stored settings object, which ties a podcast to a playlist, and turns its small
 * integer codes into episode numbers, option titles and an episode predicate. Code 6 for the
 * number of episodes means following the playlist's default settings, an object of this same type.
 * Ordinary settings reach their playlist through one relation and default settings through
 * another, and a need for an update is passed on through both. The predicate leaves out the number
 * of episodes, so whoever uses it has to apply integerForEpisodesToShow separately.
 */
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"

#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWMetricsUtil.h"

using P = PredicateBWAdditions;
using EP = BWEpisodePredicate;
using plat::Value;
using plat::ValueRef;

namespace {

// The number of a code; code 6 is answered by the caller.
int64_t numberForCode(int64_t code) {
  // Codes 0 to 3 are their own number, but 4 gives 5 and 5 gives 10. The result 0 stands for all
  // episodes, and an unknown code falls back to it.
  switch (code) {
    case 0: return 0;
    case 1: return 1;
    case 2: return 2;
    case 3: return 3;
    case 4: return 5;
    case 5: return 10;
    default: return 0;
  }
}

// Code 6 and unknown codes have no title here. The plural titles carry the number, not the code:
// code 4 in short form reads "Recent 5" in English.
std::optional<std::string> recentTitle(int64_t code, bool shortTitle) {
  switch (code) {
    case 0: return RWLocalization::string(shortTitle ? "EPISODE_ALL" : "All Episodes", "");
    case 1: return RWLocalization::string(shortTitle ? "MOST_RECENT_SINGULAR" : "Most recent episode", "");
    case 2:
    case 3:
    case 4:
    case 5: {
      const char* key = shortTitle ? "Recent %@" : "Most Recent %@ Episodes";
      return plat::text::format(RWLocalization::format(key), RWAccessibilityLocalizedNumber(numberForCode(code)));
    }
    default: return std::nullopt;
  }
}

}  // namespace

// Starts with the single most recent episode, all media, unplayed only and no download filter. The
// podcast and the playlist are left for the caller to link; until then setNeedsUpdate has no
// playlist to pass the flag to.
BWPodcastPlaylistSettings BWPodcastPlaylistSettings::insertNewSettings(Context& ctx) {
  ObjectRef inserted = insertObject(ctx, kEntityName);
  BWPodcastPlaylistSettings s(inserted);
  s.setString("uuid", StringRWAdditions::UUID());
  s.setEpisodesToShow(1);
  s.setMediaType(0);
  s.setShowPlayedEpisodes(false);
  s.setTracksDefault(true);
  s.setNeedsUpdate(true);
  s.setDownloaded(0);
  return s;
}

// Raises the playlist's flag but never lowers it: clearing this object leaves a playlist that was
// already marked as it was, since other settings may still need the update.
void BWPodcastPlaylistSettings::setNeedsUpdate(bool v) const {
  BWPlaylist station = playlist();
  bool stationBefore = station && station.needsUpdate();
  // An unchanged flag ends the call here, so setting true twice does not mark again a playlist
  // that was cleared in between.
  if (stateForFlag(kNeedsUpdateFlag) == v) return;
  setFlag(kNeedsUpdateFlag, v);
  if (station) station.setNeedsUpdate(v || stationBefore);
  if (BWPlaylist owner = playlistIfDefault()) owner.setNeedsUpdate(v || owner.needsUpdate());
}

BWPodcast BWPodcastPlaylistSettings::podcast() const {
  return object_ ? BWPodcast(object_->toOne("podcast")) : BWPodcast();
}

void BWPodcastPlaylistSettings::setPodcast(const BWPodcast& podcast) const {
  if (object_) object_->setToOne("podcast", podcast.object());
}

BWPlaylist BWPodcastPlaylistSettings::playlist() const {
  return object_ ? BWPlaylist(object_->toOne("playlist")) : BWPlaylist();
}

BWPlaylist BWPodcastPlaylistSettings::playlistIfDefault() const {
  return object_ ? BWPlaylist(object_->toOne("playlistIfDefault")) : BWPlaylist();
}

std::vector<BWEpisode> BWPodcastPlaylistSettings::episodes() const {
  return object_ ? bwWrap<BWEpisode>(object_->toMany("episodes")) : std::vector<BWEpisode>();
}

// With code 6 and defaults of code 4 the answer is 5. Without a playlist or usable defaults it is
// 0, which reads as all episodes.
int64_t BWPodcastPlaylistSettings::integerForEpisodesToShow() const {
  int64_t code = episodesToShow();
  if (code != 6) return numberForCode(code);
  BWPlaylist station = playlist();
  BWPodcastPlaylistSettings defaults = station ? station.defaultSettings() : BWPodcastPlaylistSettings();
  // The defaults following themselves would never end.
  if (!defaults || defaults == *this || defaults.episodesToShow() == 6) return 0;
  // Goes one level deep at most, as defaults with code 6 have been turned away above.
  return defaults.integerForEpisodesToShow();
}

// Takes one end of the list instead of comparing dates, so it relies on the episodes being in the
// podcast's playing order. Without a podcast the oldest is taken to come first. An empty list
// gives 0.
double BWPodcastPlaylistSettings::latestEpisodeDate() const {
  auto list = episodes();
  if (list.empty()) return 0;
  BWPodcast p = podcast();
  return (p && p.playbackNewestToOldest()) ? list.front().pubDate() : list.back().pubDate();
}

// The opposite end from latestEpisodeDate; with a single episode both return the same date.
double BWPodcastPlaylistSettings::oldestEpisodeDate() const {
  auto list = episodes();
  if (list.empty()) return 0;
  BWPodcast p = podcast();
  return (p && p.playbackNewestToOldest()) ? list.back().pubDate() : list.front().pubDate();
}

// Each setting narrows the predicate by one more AND. Without a podcast the uuid is empty and the
// limit 0.
plat::objectgraph::PredicateRef BWPodcastPlaylistSettings::predicateForSettings() const {
  BWPodcast p = podcast();
  std::string uuid = p ? p.uuid() : std::string();
  auto predicate = EP::predicateForUserEpisodesOnPodcastUuid(uuid, p ? p.episodeLimitResolvedValue() : 0,
                                                             p && p.deletePlayedEpisodesResolvedValue());
  predicate = P::AND(predicate, EP::predicateForExternalType(false));
  if (!showPlayedEpisodes()) predicate = P::AND(predicate, EP::predicateForPlayed(false));
  if (!BWIsExplicitContentAllowed()) {
    // With explicit content disallowed, an explicit podcast yields no episodes at all, whatever
    // their own flags; in other podcasts only the explicit episodes drop out.
    if (p && p.isExplicit()) return P::falsePredicate();
    predicate = P::AND(predicate, P::format("%K = 0", {"explicit"}));
  }
  // 0 adds no condition, 1 asks for audio, and any other code is treated as video.
  if (int64_t media = mediaType(); media != 0) predicate = P::AND(predicate, P::format("%K = 1", {media == 1 ? "audio" : "video"}));
  // 1 keeps episodes that have an asset URL, 2 those without one; other values do not filter.
  if (downloaded() == 1) predicate = P::AND(predicate, P::format("%K != nil", {"assetURL"}));
  else if (downloaded() == 2) predicate = P::AND(predicate, P::format("%K = nil", {"assetURL"}));
  return P::AND(predicate, EP::predicateForAllEpisodesOnPodcastUuid(uuid));
}

// Copies the media type and the played setting only; episodesToShow and the download filter keep
// their values. The object is marked for update even if nothing differed.
void BWPodcastPlaylistSettings::takeValuesFromDefaultSettings(const BWPodcastPlaylistSettings& defaults) const {
  setMediaType(defaults.mediaType());
  setShowPlayedEpisodes(defaults.showPlayedEpisodes());
  setNeedsUpdate(true);
}

// For code 6 the title names what the default stands for, in its short form: default code 4 gives
// "Recent 5", or "Default (Recent 5)" as the long title. A default code of 6 has no title, so the
// result is nullopt.
std::optional<std::string> BWPodcastPlaylistSettings::stringForEpisodes(int64_t code, bool shortTitle, int64_t defaultCode) {
  if (code != 6) return recentTitle(code, shortTitle);
  auto inner = recentTitle(defaultCode, true);
  if (!inner) return std::nullopt;
  const char* key = shortTitle ? "%@" : "Default (%@)";
  return plat::text::format(RWLocalization::format(key), *inner);
}

// The second parameter is unused: media titles are the same in both lengths.
std::optional<std::string> BWPodcastPlaylistSettings::stringForMedia(int64_t code, bool) {
  switch (code) {
    case 0: return RWLocalization::string("MEDIA_ALL", "");
    case 1: return RWLocalization::string("Audio", "");
    case 2: return RWLocalization::string("Video", "");
    default: return std::nullopt;
  }
}

// The order in which the options are offered. A position is not a code: position 0 is code 6, and
// code 0 comes last.
std::vector<int64_t> BWPodcastPlaylistSettings::episodesOptionValues() { return {6, 1, 2, 3, 4, 5, 0}; }

std::vector<std::string> BWPodcastPlaylistSettings::episodesOptionArray(bool shortTitle, int64_t defaultCode) {
  std::vector<std::string> out;
  // A missing title becomes an empty string instead of being skipped, so each title keeps the
  // position of its code in episodesOptionValues.
  for (int64_t code : episodesOptionValues()) out.push_back(stringForEpisodes(code, shortTitle, defaultCode).value_or(""));
  return out;
}

std::vector<int64_t> BWPodcastPlaylistSettings::mediaOptionValues() { return {0, 1, 2}; }

std::vector<std::string> BWPodcastPlaylistSettings::mediaOptionArray(bool shortTitle) {
  std::vector<std::string> out;
  for (int64_t code : mediaOptionValues()) out.push_back(stringForMedia(code, shortTitle).value_or(""));
  return out;
}

// The identifier is the playlist's, not one of this object; without a playlist it is null.
ValueRef BWPodcastPlaylistSettings::metricsContentIdentifier() const {
  BWPlaylist station = playlist();
  return station ? station.metricsContentIdentifier() : nullptr;
}

std::vector<std::string> BWPodcastPlaylistSettings::metricsKeys() { return {"episodesToShow", "mediaType", "showPlayedEpisodes"}; }

// Reads the stored codes as they are, so a setting that follows the defaults is reported as 6, not
// as the number it resolves to.
ValueRef BWPodcastPlaylistSettings::metricsAdditionalData() const {
  auto out = Value::dictionary();
  out->setEntry("settings", BWMetricsUtil::dictionaryWithKeys(metricsKeys(), [this](const std::string& k) { return value(k); }));
  return out;
}

BWPodcastPlaylistSettings BWPodcastPlaylistSettings::podcastPlaylistSettingsForUuid(Context& ctx, const std::string& uuid) {
  return BWPodcastPlaylistSettings(ManagedObjectContextBWAdditions::objectForUuid(ctx, &uuid, kEntityName));
}

BWPodcastPlaylistSettings BWPodcastPlaylistSettings::existingPodcastPlaylistSettingsWithID(Context& ctx, const ObjectID& id) {
  return BWPodcastPlaylistSettings(existingObject(ctx, id));
}
