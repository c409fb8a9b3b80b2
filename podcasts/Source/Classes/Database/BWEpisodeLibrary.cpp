/*
 * Builds the display texts of an episode row from small value structs, so most of the work needs
 * no managed object. The status line first asks whether a download is being shown: network
 * obstacles come first, then the download phase, and phases without a text of their own fall
 * through to publication date and duration. The shorter overload of the status line gathers the
 * network facts and hands over to the longer one, which decides from its arguments plus the size
 * limits in the store bag. Long duration texts go through one process-wide cache.
 */
#include "podcasts/Source/Classes/Database/BWEpisodeLibrary.h"

#include <memory>
#include <vector>

#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Cache/RWMemoryCache.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Extensions/DateBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/StringBWAdditions.h"
#include "podcasts/Source/Classes/Store/BWStoreBag.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"

namespace {

constexpr const char* kBullet = " \u2022 ";

std::string localized(const char* key) { return RWLocalization::string(key); }

}  // namespace

BWEpisodeLibrary::Facts BWEpisodeLibrary::Facts::of(const BWEpisode& episode) {
  Facts f;
  // A null date stays empty here instead of being read as a number.
  if (!episode.isNull("pubDate")) f.pubDate = episode.pubDate();
  f.duration = episode.duration();
  f.video = episode.isVideo();
  return f;
}

RWMemoryCache& BWEpisodeLibrary::formattedStringCache() {
  // Allocated once and never deleted, so the cache stays usable even while other statics are being
  // destroyed at exit.
  static RWMemoryCache& cache = *new RWMemoryCache();
  return cache;
}

std::string BWEpisodeLibrary::longDurationString(double seconds) {
  // "%f" keeps six decimals, so 3720 gives the key "3720.000000"; durations equal to that
  // precision share one text.
  const std::string key = plat::text::format("%f", seconds);
  if (auto hit = formattedStringCache().objectForKey<const std::string>(key)) return *hit;
  auto made = std::make_shared<const std::string>(StringBWAdditions::prettyStringWithDuration(seconds));
  formattedStringCache().setObject(made, key, 1);
  return *made;
}

std::optional<std::string> BWEpisodeLibrary::friendlyPubDateStringForEpisode(const Facts& episode, bool abbreviated,
                                                                             std::optional<double> now) {
  if (!episode.pubDate || *episode.pubDate == 0) return std::nullopt;
  return abbreviated ? DateBWAdditions::microFriendlyDisplayString(*episode.pubDate, now)
                     : DateBWAdditions::friendlyDisplayString(*episode.pubDate, now);
}

std::optional<std::string> BWEpisodeLibrary::timeRemainingStringForEpisode(const BWEpisode& episode) {
  // The value is read through the episode's context when it has one. The call waits for the block,
  // which is why writing to a local by reference works.
  double remaining = 0;
  if (auto ctx = episode.context())
    ctx->performAndWait([&] { remaining = episode.timeRemaining(); });
  else
    remaining = episode.timeRemaining();
  // Written as a negated comparison so that NaN gives no text either, along with zero and negative
  // values.
  if (!(remaining > 0)) return std::nullopt;
  return StringBWAdditions::prettyShortStringWithDuration(remaining, true);
}

int64_t BWEpisodeLibrary::downloadSizeLimitForEpisode(const Facts& episode) {
  auto& bag = BWStoreBag::sharedInstance();
  return episode.video ? bag.downloadLimitVideoPodcast() : bag.downloadLimitPodcast();
}

BWEpisodeLibrary::Network BWEpisodeLibrary::Network::current() {
  auto& reachability = BWReachability::sharedInstance();
  return {reachability.reasonForNoInternet(), reachability.reasonTextForNoInternet().value_or(std::string()),
          reachability.networkStatus()};
}

std::string BWEpisodeLibrary::dateLabelDescriptionForEpisode(const Facts& episode, const Download* download,
                                                             std::optional<double> now) {
  // Reachability is queried only when there is a download, since the date line makes no use of it.
  return dateLabelDescriptionForEpisode(episode, download, download ? Network::current() : Network{}, now);
}

std::string BWEpisodeLibrary::dateLabelDescriptionForEpisode(const Facts& episode, const Download* download,
                                                             const Network& network, std::optional<double> now) {
  if (download) {
    const uint64_t reason = network.reasonForNoInternet;
    // The comparison is strict: a download of exactly the limit may go on over cellular, one byte
    // more may not.
    const bool overCellularLimit =
        download->downloadBytes > downloadSizeLimitForEpisode(episode) && network.networkStatus == 2;
    // Tested before the phase, so even a failed download shows the network reason rather than the
    // retry text.
    if (reason == 1 || reason == 3) return network.reasonText;
    if (reason == 2 || overCellularLimit) return localized("Connect to Wi-Fi to resume.");
    switch (download->downloadPhase) {
      case 1: return localized("Preparing to download...");
      case 2: {
        // Progress text needs all three values; with progress 0.5 and 1000 bytes but a remaining
        // time of -1, the line still says it is preparing.
        if (download->downloadProgress >= 0 && download->downloadRemainingTime >= 0 && download->downloadBytes > 0) {
          const std::string remaining = plat::text::format(RWLocalization::format("%@ remaining"),
                                                           StringRWAdditions::stringWithDuration(download->downloadRemainingTime));
          return plat::text::format(RWLocalization::format("Downloading_Progress", "%@ - %@"),
                                    download->downloadDescription, remaining);
        }
        return localized("Preparing to download...");
      }
      case 3:
      case 4: return localized("Processing");
      case 6: return localized("Tap to resume download");
      case 7: return localized("Waiting");
      case 9: return localized("Download error. Tap to retry.");
      default: break;
    }
  }
  std::vector<std::string> parts;
  if (auto date = friendlyPubDateStringForEpisode(episode, false, now)) parts.push_back(*date);
  if (episode.duration > 0) parts.push_back(longDurationString(episode.duration));
  std::string out;
  // The bullet goes before each part but the first, so a lone date or duration has none and no
  // parts give an empty string.
  for (size_t i = 0; i < parts.size(); ++i) out += (i ? kBullet : "") + parts[i];
  return out;
}
