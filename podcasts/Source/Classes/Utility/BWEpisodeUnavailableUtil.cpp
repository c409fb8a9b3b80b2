/*
 * Maps an episode's state to a numeric reason, and a reason to a short text, a long text or a
 * dialog. The functions are static and keep no state of their own. The network state is asked of
 * the shared BWReachability at the time of the call, so a reason of 2 can be out of date when its
 * text or dialog is requested. Dialogs for 1, 3 and 4 meet in one alert builder, while 2 is handed
 * to the reachability object.
 */
#include "podcasts/Source/Classes/Utility/BWEpisodeUnavailableUtil.h"

#include "platform/text/Format.h"
#include "platform/ui/AlertCenter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Utility/BWReachability.h"

int64_t BWEpisodeUnavailableUtil::unavailableReasonForEpisode(const BWEpisode& episode) {
  // The order of the tests decides which reason wins: a restricted episode gives 1 even when
  // downloaded, and one deleted from its feed and not downloaded gives 3 even when offline.
  if (episode.isRestricted()) return 1;
  bool local = episode.isDownloaded();
  if (episode.feedDeleted() && !local) return 3;
  // A downloaded episode short-circuits here, so the network is not asked about it.
  if (local || BWReachability::sharedInstance().isReachable()) return 0;
  return 2;
}

std::optional<std::string> BWEpisodeUnavailableUtil::longReasonTextForNoInternet() {
  return longReasonTextForNoInternet(BWReachability::sharedInstance().reasonForNoInternet());
}

std::optional<std::string> BWEpisodeUnavailableUtil::longReasonTextForNoInternet(uint64_t reason) {
  switch (reason) {
    case 1: return RWLocalization::string("EPISODE_AIRPLANE_MODE", "Turn off Airplane Mode to play this episode.");
    case 2:
      return RWLocalization::string("EPISODE_SYSTEM_CELLULAR_DISABLED", "Turn on cellular data to play this episode.");
    case 3: return RWLocalization::string("EPISODE_NO_INTERNET", "This episode can be played when you are online.");
    default: return std::nullopt;
  }
}

std::optional<std::string> BWEpisodeUnavailableUtil::longStringForUnavailableReason(int64_t reason,
                                                                                   const std::string& podcastTitle) {
  switch (reason) {
    case 1: return RWLocalization::string("ALERT_MESSAGE_RESTRICTED", "This episode is restricted.");
    // Can be nullopt even for this known reason, when the reachability's own reason is outside 1
    // to 3, so check the result before dereferencing it.
    case 2: return longReasonTextForNoInternet();
    case 3:
      return plat::text::format(
          RWLocalization::format("EPISODE_FEEDDELETED_BODY", "This episode is no longer offered by %@."), podcastTitle);
    case 4:
      return plat::text::format(
          RWLocalization::format("EPISODE_UNAVAILABLE_BODY", "This episode of %@ cannot be played now."), podcastTitle);
    default: return std::nullopt;
  }
}

std::optional<std::string> BWEpisodeUnavailableUtil::stringForUnavailableReason(int64_t reason) {
  switch (reason) {
    case 1: return RWLocalization::string("Restricted");
    case 2: return BWReachability::sharedInstance().reasonTextForNoInternet();
    case 3:
    case 4: return RWLocalization::string("Unavailable");
    default: return std::nullopt;
  }
}

void BWEpisodeUnavailableUtil::_presentErrorDialogWithTitle(const std::string& title, const std::string& message,
                                                            Handler handler) {
  plat::ui::Alert alert;
  alert.title = title;
  alert.message = message;
  alert.actions.push_back({RWLocalization::string("OK"), plat::ui::AlertAction::Style::kCancel});
  RW_LOG("Alert: %@ (%@)", alert.title, alert.message);
  plat::ui::AlertCenter::shared().present(std::move(alert),
                                          [handler = std::move(handler)](size_t, const std::vector<std::string>&) {
                                            // Calling an empty std::function throws, and a caller
                                            // may pass no handler.
                                            if (handler) handler();
                                          });
}

void BWEpisodeUnavailableUtil::_presentRestrictedByUserDialogWithHandler(Handler handler) {
  // Reason 1 does not use the podcast title, so an empty one will do, and it always has a text, so
  // the dereference holds.
  _presentErrorDialogWithTitle(RWLocalization::string("ALERT_TITLE_RESTRICTED", "Restricted"),
                               *longStringForUnavailableReason(1, std::string()), std::move(handler));
}

bool BWEpisodeUnavailableUtil::showDialogForReason(int64_t reason, const std::string& podcastTitle,
                                                   Completion completion) {
  // Binds the reason to the completion to get the plain Handler the dialogs take; for an unknown
  // reason it is dropped uncalled.
  auto answered = [reason, completion = std::move(completion)] {
    if (completion) completion(reason);
  };
  switch (reason) {
    case 1: _presentRestrictedDialogWithHandler(std::move(answered)); return true;
    // Passes on the reachability's own answer, so false is possible here too.
    case 2: return BWReachability::sharedInstance().showInternetUnreachableDialogWithAcknowledmentBlock(std::move(answered));
    case 3:
    case 4:
      _presentErrorDialogWithTitle(RWLocalization::string("EPISODE_UNAVAILABLE", "Episode Unavailable"),
                                   *longStringForUnavailableReason(reason, podcastTitle), std::move(answered));
      return true;
    default: return false;
  }
}
