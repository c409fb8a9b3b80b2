// BWIndexPathShifter: follows one row of a list through a batch of row
// changes (deletes and move sources at rows of the old list, inserts and move
// destinations at rows of the new one), as the list screens receive them.
//
// Only changes in the followed row's section count; an insert's section is
// that of its new index path. A move of the followed row gives its new path
// and settles the result; any other move is a delete at its old path and an
// insert at its new one. Deleting the followed row makes the row kNone and
// settles; a delete before it lowers the row by one, an insert at or before
// it raises it by one; updates change nothing. A settled result, or a row
// that is kNone, no longer moves.
#pragma once

#include <cstdint>
#include <optional>

#include "podcasts/Source/Classes/Database/FRC/BWResultsController.h"

class BWIndexPathShifter {
 public:
  // No row: the largest signed 64-bit value.
  static constexpr uint64_t kNone = 0x7fffffffffffffffULL;

  void setInitialIndexPath(BWIndexPath path);
  void processChangeAtIndexPath(std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                std::optional<BWIndexPath> newIndexPath);
  BWIndexPath initialIndexPath() const { return initial_; }
  BWIndexPath shiftedIndexPath() const { return shifted_; }

 private:
  void deleteAt(const BWIndexPath& path);
  void insertAt(const BWIndexPath& path);

  BWIndexPath initial_;
  BWIndexPath shifted_;
  bool settled_ = false;
};
