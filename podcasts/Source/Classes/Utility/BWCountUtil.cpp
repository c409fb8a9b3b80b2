/*
 * Turns a count into a line of list text. Three wordings, for episodes, podcasts and stations,
 * hand their own texts to one shared rule, which picks an entry for 0 or 1 and fills the plural
 * pattern otherwise.
 */
#include "podcasts/Source/Classes/Utility/BWCountUtil.h"

#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"

std::string BWCountUtil::countText(int64_t count, const char* zero, const char* one, const char* pluralFormat) {
  if (count == 0 && zero) return RWLocalization::string(zero);
  if (count == 1 && one) return RWLocalization::string(one);
  // Negative counts come here too: in English -1 gives "-1 episodes" and 1234 gives "1,234
  // episodes".
  return plat::text::format(RWLocalization::format(pluralFormat), RWAccessibilityLocalizedNumber(count));
}

std::string BWCountUtil::stringForEpisodeCount(int64_t count) {
  return countText(count, "0 episodes", "1 episode", "%@ episodes");
}

std::string BWCountUtil::stringForPodcastCount(int64_t count) {
  return countText(count, "0 podcasts", "1 podcast", "%@ podcasts");
}

std::string BWCountUtil::stringForStationCount(int64_t count) {
  return countText(count, "0 stations", "1 station", "%@ stations");
}
