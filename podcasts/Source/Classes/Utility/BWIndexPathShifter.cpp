/*
 * Tracks one row through a batch with two paths: initial_ keeps the old row for comparing deletes,
 * shifted_ carries the running result for comparing inserts. Deletes must therefore come before
 * inserts: from row 3, a delete at 1 gives 2 and an insert at 3 then leaves it, while the reverse
 * order gives 4, then 3.
 */
#include "podcasts/Source/Classes/Utility/BWIndexPathShifter.h"

void BWIndexPathShifter::setInitialIndexPath(BWIndexPath path) {
  initial_ = path;
  shifted_ = path;
  settled_ = false;
}

void BWIndexPathShifter::processChangeAtIndexPath(std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                                  std::optional<BWIndexPath> newIndexPath) {
  if (settled_ || shifted_.row == kNone) return;
  switch (type) {
    case BWResultsChangeType::kMove:
      if (indexPath && *indexPath == initial_ && newIndexPath) {
        shifted_ = *newIndexPath;
        settled_ = true;
        return;
      }
      if (indexPath) deleteAt(*indexPath);
      if (newIndexPath) insertAt(*newIndexPath);
      return;
    case BWResultsChangeType::kDelete:
      if (indexPath) deleteAt(*indexPath);
      return;
    case BWResultsChangeType::kInsert:
      if (newIndexPath) insertAt(*newIndexPath);
      return;
    case BWResultsChangeType::kUpdate:
      return;
  }
}

void BWIndexPathShifter::deleteAt(const BWIndexPath& path) {
  if (settled_ || shifted_.row == kNone || path.section != initial_.section) return;
  // Delete rows belong to the old list: with row 3 and deletes at 1 and 2, the second still counts
  // as before it, although shifted_ is already 2.
  if (path.row == initial_.row) {
    shifted_.row = kNone;
    settled_ = true;
  } else if (path.row < initial_.row) {
    --shifted_.row;
  }
}

void BWIndexPathShifter::insertAt(const BWIndexPath& path) {
  if (settled_ || shifted_.row == kNone || path.section != initial_.section) return;
  if (path.row <= shifted_.row) ++shifted_.row;
}
