// BWNullResultsController: a fixed number of empty rows (default 1) and no
// fetch: a header section or blank leading rows. Every section has that many
// rows, each absent; it never sends change messages.
#pragma once

#include "podcasts/Source/Classes/Database/FRC/BWResultsController.h"

class BWNullResultsController : public BWResultsController {
 public:
  uint64_t numberOfObjects() const override { return numberOfObjects_; }
  void setNumberOfObjects(uint64_t n) { numberOfObjects_ = n; }

  BWResultsObject objectAtIndexPath(const std::optional<BWIndexPath>&) const override { return {}; }
  BWResultsObject objectAtIndex(uint64_t) const override { return {}; }
  std::optional<BWIndexPath> indexPathForObject(const BWResultsObject&) const override { return std::nullopt; }
  uint64_t numberOfObjectsInSection(uint64_t) const override { return numberOfObjects_; }
  std::optional<std::vector<BWResultsObject>> allObjects() const override { return std::vector<BWResultsObject>{}; }

 private:
  uint64_t numberOfObjects_ = 1;
};
