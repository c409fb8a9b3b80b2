// BWCurrentManifestResultsController: the items after the current one of the
// user's queue the player controller plays, titled "UP_NEXT_FROM" (or
// "UP_NEXT_BACK_TO" while Up Next holds entries) with the queue's title,
// read when asked for: Up Next changes without telling this controller.
// Follows the engine's queue as it is replaced.
#pragma once

#include "podcasts/Source/Classes/Database/FRC/BWManifestResultsController.h"

class BWCurrentManifestResultsController : public BWManifestResultsController {
 public:
  explicit BWCurrentManifestResultsController(BWPlayerController& playerController);

  void manifestDidChange();
  uint64_t startingIndexForDisplay() const override;
  std::optional<std::string> title() const override;
};
