#include "podcasts/Source/Classes/Utility/BWEpisodeUnavailableUtil.h"

#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"

int64_t BWEpisodeUnavailableUtil::unavailableReasonForEpisode(const BWEpisode& episode) {
  if (episode.isRestricted()) return 1;
  bool local = episode.isDownloaded();
  if (episode.feedDeleted() && !local) return 3;
  if (local || BWReachability::sharedInstance().isReachable()) return 0;
  return 2;
}

std::optional<std::string> BWEpisodeUnavailableUtil::longStringForUnavailableReason(int64_t reason,
                                                                                   const std::string& podcastTitle) {
  switch (reason) {
    case 1: return RWLocalization::string("EPISODE_UNAVAILABLE_RESTRICTED", "This episode is restricted.");
    case 2: return RWLocalization::string("EPISODE_UNAVAILABLE_NO_NETWORK", "This episode can be played when you are online.");
    case 3:
      return plat::text::format(RWLocalization::format("EPISODE_UNAVAILABLE_REMOVED_FROM_FEED_%@",
                                                       "This episode is no longer offered by %@."),
                                podcastTitle);
    default: return std::nullopt;
  }
}
