/*
 * Builds the localized texts for a station from its episode count and total duration. The
 * overloads taking a station only read those numbers and pass them to the overloads taking plain
 * values, where the wording is chosen. The long text falls back to the short one when there is no
 * duration to show.
 */
#include "podcasts/Source/Classes/Utility/BWPlaylistUtil.h"

#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Extensions/StringBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWCountUtil.h"

std::string BWPlaylistUtil::stringForUnplayedCount(int64_t count) {
  return BWCountUtil::countText(count, "0 Unplayed", "1 Unplayed", "%@ Unplayed");
}

// The station is not looked at; the message is the same for each.
std::string BWPlaylistUtil::stringForEmptyMessage(const BWPlaylist&) { return RWLocalization::string("Empty Station"); }

std::string BWPlaylistUtil::textForUnplayedShort(const BWPlaylist& station) {
  return textForUnplayedShort(static_cast<int64_t>(station.episodes().size()));
}

std::string BWPlaylistUtil::textForUnplayed(const BWPlaylist& station) {
  return textForUnplayed(static_cast<int64_t>(station.episodes().size()), station.totalDuration());
}

std::string BWPlaylistUtil::textForUnplayedShort(int64_t episodes) {
  if (episodes <= 0) return RWLocalization::string("STATIONS_LABEL_EMPTY");
  // The zero text may be null because counts of zero and below have already returned.
  return BWCountUtil::countText(episodes, nullptr, "1 Episode", "%@ Episodes");
}

std::string BWPlaylistUtil::textForUnplayed(int64_t episodes, double totalDuration) {
  if (episodes <= 0) return RWLocalization::string("STATIONS_LABEL_EMPTY");
  // A total of zero would add nothing after the comma, so the count stands alone.
  if (totalDuration == 0) return textForUnplayedShort(episodes);
  // Both patterns take the count first and the duration second, in step with the arguments below;
  // 3 episodes of 3900 seconds in all use the plural one.
  const std::string f = episodes == 1 ? RWLocalization::format("STATIONS_COUNT_EPISODES_SINGULAR_FORMAT", "%@ episode, %@")
                                      : RWLocalization::format("STATIONS_COUNT_EPISODES_FORMAT", "%@ episodes, %@");
  return plat::text::format(f, RWAccessibilityLocalizedNumber(episodes),
                            StringBWAdditions::prettyStringWithDuration(totalDuration));
}
