// BWPlayHistoryResultsController: the 20 episodes played last (not of a
// hidden podcast, not the one now playing), least recent first, titled
// "UP_NEXT_SECTION_TITLE_HISTORY". Fetched most recent first and shown
// reversed: every change is passed on with its rows inverted, the old row
// by the count before the new list, the new row by the count after it.
// Reloads on the main queue when the engine's item changes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/notify/LocalNotificationCenter.h"
#include "platform/objectgraph/FetchRequest.h"
#include "podcasts/Source/Classes/Database/FRC/BWListResultsController.h"

class BWPlayerController;

class BWPlayHistoryResultsController : public BWListResultsController {
 public:
  static constexpr size_t kHistoryLimit = 20;

  explicit BWPlayHistoryResultsController(BWPlayerController& playerController);
  ~BWPlayHistoryResultsController() override;

  void currentItemDidChange();
  void reloadData() override;
  void setObjects(std::optional<std::vector<BWResultsObject>> objects);
  uint64_t previousCount() const { return previousCount_; }
  uint64_t newCount() const { return newCount_; }

  BWResultsObject objectAtIndexPath(const std::optional<BWIndexPath>& indexPath) const override;
  std::optional<BWIndexPath> indexPathForObject(const BWResultsObject& object) const override;
  void generatorDidChangeObject(BWResultsChangeGenerator& generator, const BWResultsObject& object,
                                std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                std::optional<BWIndexPath> newIndexPath) override;

  static uint64_t invertIndex(uint64_t index, uint64_t count) { return count - 1 - index; }
  static std::optional<BWIndexPath> invertIndexPath(const std::optional<BWIndexPath>& indexPath, uint64_t count);
  // Without the episode now playing (none: every played episode).
  static plat::objectgraph::PredicateRef predicateForHistory(const std::optional<std::string>& playingEpisodeUuid);
  static plat::objectgraph::FetchRequest fetchRequestForHistory(const std::optional<std::string>& playingEpisodeUuid);

 private:
  BWPlayerController& playerController_;
  uint64_t previousCount_ = 0;
  uint64_t newCount_ = 0;
  plat::LocalNotificationCenter::Token token_ = 0;
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};
