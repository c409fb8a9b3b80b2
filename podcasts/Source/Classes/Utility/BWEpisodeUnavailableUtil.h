// BWEpisodeUnavailableUtil: why an episode cannot be played: 0 playable,
// 1 restricted, 2 not local and no network, 3 deleted from its feed and not
// local.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class BWEpisode;

class BWEpisodeUnavailableUtil {
 public:
  static int64_t unavailableReasonForEpisode(const BWEpisode& episode);
  // The long message of a reason; none for a playable episode. An offline
  // episode (2) gets the text of the reachability's no-internet reason.
  static std::optional<std::string> longStringForUnavailableReason(int64_t reason, const std::string& podcastTitle);
  // The long text of the reachability's no-internet reason now, or of
  // `reason` (1 airplane mode, 2 cellular data off, 3 no internet); none for
  // any other.
  static std::optional<std::string> longReasonTextForNoInternet();
  static std::optional<std::string> longReasonTextForNoInternet(uint64_t reason);
  // The dialog for a reason (main queue): 1 restricted, 2 the reachability's
  // no-internet dialog, 3 and 4 "EPISODE_UNAVAILABLE" with the feed-deleted
  // or unavailable body naming the podcast. Any other reason shows nothing
  // and answers false. The completion runs when the dialog is answered.
  static bool showDialogForReason(int64_t reason, const std::string& podcastTitle,
                                  std::function<void()> completion = nullptr);
};
