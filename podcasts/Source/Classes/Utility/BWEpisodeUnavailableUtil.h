// BWEpisodeUnavailableUtil: why an episode cannot be played: 0 playable,
// 1 restricted, 2 not local and no network, 3 deleted from its feed and not
// local; 4 (unavailable) only comes from callers whose playback failed.
//
// Dialogs are in-app alerts (plat::ui::AlertCenter): AlertPresenter draws
// each as an alert controller over the top-most controller above the
// window's root (bw_rootViewController, then bw_topViewController), and the
// control socket lists them.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class BWEpisode;

class BWEpisodeUnavailableUtil {
 public:
  // The reason's completion, given the reason once the dialog is answered.
  using Completion = std::function<void(int64_t reason)>;
  using Handler = std::function<void()>;

  static int64_t unavailableReasonForEpisode(const BWEpisode& episode);
  // "Restricted" (1), the reachability's reason text (2), "Unavailable" (3,
  // 4); none for any other.
  static std::optional<std::string> stringForUnavailableReason(int64_t reason);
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
  static bool showDialogForReason(int64_t reason, const std::string& podcastTitle, Completion completion = nullptr);

  // An alert with one cancel-style "OK" whose handler is the given one.
  static void _presentErrorDialogWithTitle(const std::string& title, const std::string& message, Handler handler);
  static void _presentRestrictedDialogWithHandler(Handler handler) {
    _presentRestrictedByUserDialogWithHandler(std::move(handler));
  }
  static void _presentRestrictedByDefaultDialogWithHandler(Handler handler) {
    _presentRestrictedByUserDialogWithHandler(std::move(handler));
  }
  static void _presentRestrictedByUserDialogWithHandler(Handler handler);
};
