// BWManifestResultsController: rows that follow a play queue: its items from
// startingIndexForDisplay to the end. A row is the item as a value (its URL,
// its index in the queue, its title and episode), so two equal items (same
// URL and index) are the same row. Reloads when the engine's current item
// changes or the queue changes, later on the main queue.
#pragma once

#include <memory>
#include <vector>

#include "platform/notify/LocalNotificationCenter.h"
#include "podcasts/Source/Classes/Database/FRC/BWListResultsController.h"

class BWPlayerController;
class RWPlayerItem;
class RWPlayerManifest;

class BWManifestResultsController : public BWListResultsController {
 public:
  explicit BWManifestResultsController(BWPlayerController& playerController);
  ~BWManifestResultsController() override;

  // Observations of earlier queues stay until the controller goes.
  void setManifest(std::shared_ptr<RWPlayerManifest> manifest);
  const std::shared_ptr<RWPlayerManifest>& manifest() const { return manifest_; }
  uint64_t startingIndexForDisplay() const override;
  void reloadData() override;
  void _manifestDidChange();

  // The row of an item (none for none).
  static BWResultsObject objectForItem(const std::shared_ptr<RWPlayerItem>& item);

 protected:
  BWPlayerController& playerController_;
  void observe(std::string name, std::function<void(const plat::ValueRef&)> callback);

 private:
  std::shared_ptr<RWPlayerManifest> manifest_;
  std::vector<plat::LocalNotificationCenter::Token> tokens_;
  // Expires with the controller: a reload queued on main checks it.
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
