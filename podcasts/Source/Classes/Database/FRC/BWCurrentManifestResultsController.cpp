/*
 * Hands the player controller's user manifest to the base class once at construction and again on
 * each manifest-changed notification, while the first row and the title are worked out from
 * current state on every call.
 */
#include "podcasts/Source/Classes/Database/FRC/BWCurrentManifestResultsController.h"

#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Support/BWPlayerController.h"
#include "podcasts/Source/Classes/Support/BWPlayerManifest.h"
#include "podcasts/Source/Classes/Support/BWUpNextManifest.h"

BWCurrentManifestResultsController::BWCurrentManifestResultsController(BWPlayerController& playerController)
    : BWManifestResultsController(playerController) {
  observe(RWAVPlayer::kNotificationManifestDidChange, [this](const plat::ValueRef&) { manifestDidChange(); });
  // The notification tells only of later changes, so a queue that is already there is picked up
  // here.
  manifestDidChange();
}

void BWCurrentManifestResultsController::manifestDidChange() { setManifest(playerController_.userManifest()); }

uint64_t BWCurrentManifestResultsController::startingIndexForDisplay() const {
  if (!manifest()) return 0;
  uint64_t index = manifest()->currentIndex();
  // With the item at index 4 playing, display starts at 5. kNone is tested first so that 1 is not
  // added to the marker.
  return index == RWPlayerManifest::kNone ? 0 : index + 1;
}

std::optional<std::string> BWCurrentManifestResultsController::title() const {
  auto upNext = playerController_.upNextManifest();
  bool backTo = upNext && upNext->count() > 0;
  std::string format = backTo ? RWLocalization::format("UP_NEXT_BACK_TO", "Back to %@")
                              : RWLocalization::format("UP_NEXT_FROM", "From %@");
  // A missing manifest or title fills the %@ with empty text.
  std::string title = manifest() && manifest()->title() ? *manifest()->title() : std::string();
  return plat::text::format(format, title);
}
