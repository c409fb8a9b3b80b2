// BWBaseCollectionViewFlowLayout: the flow layout the application's list
// layout works on: the column count, the expanded item and the guide at
// which headers float (appliedYOffset). Every bounds change, scrolling
// included, invalidates it; setting a value invalidates nothing itself.
#pragma once

#include <cstdint>
#include <optional>

#include "platform/ui/CollectionViewFlowLayout.h"

class BWBaseCollectionViewFlowLayout : public plat::ui::CollectionViewFlowLayout {
 public:
  uint64_t numberOfColumns() const { return numberOfColumns_; }
  void setNumberOfColumns(uint64_t n) { numberOfColumns_ = n; }
  const std::optional<plat::ui::IndexPath>& expandedIndexPath() const { return expanded_; }
  void setExpandedIndexPath(std::optional<plat::ui::IndexPath> path) { expanded_ = path; }
  double appliedYOffset() const { return appliedYOffset_; }
  void setAppliedYOffset(double y) { appliedYOffset_ = y; }

  bool shouldInvalidateLayoutForBoundsChange(const plat::image::Rect&) override { return true; }

 private:
  uint64_t numberOfColumns_ = 0;
  std::optional<plat::ui::IndexPath> expanded_;
  double appliedYOffset_ = 0;
};
