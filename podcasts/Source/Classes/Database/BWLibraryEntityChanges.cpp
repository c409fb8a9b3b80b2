/*
 * Sorts uuids into three sets by kind of change, merges records set by set and prints the set
 * sizes. Repeats collapse, so the sizes count distinct uuids, and one uuid may stand in several
 * sets.
 */
#include "podcasts/Source/Classes/Database/BWLibraryEntityChanges.h"

#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

void BWLibraryEntityChanges::addUuid(const std::string* uuid, BWLibraryChangeType type) {
  // The check runs before the type is looked at, so a missing uuid with an unknown type is logged
  // but not stored.
  if (!uuid || uuid->empty()) RW_LOG("Recording change of type %d of entity %@ without a UUID", static_cast<int>(type), entityName_);
  const std::string value = uuid ? *uuid : std::string();
  switch (type) {
    case 0:
      inserted_.insert(value);
      break;
    case 1:
      deleted_.insert(value);
      break;
    case 2:
      updated_.insert(value);
      break;
    default:
      break;
  }
}

void BWLibraryEntityChanges::combineChanges(const BWLibraryEntityChanges& other) {
  inserted_.insert(other.inserted_.begin(), other.inserted_.end());
  deleted_.insert(other.deleted_.begin(), other.deleted_.end());
  updated_.insert(other.updated_.begin(), other.updated_.end());
}

std::string BWLibraryEntityChanges::description() const {
  return entityName_ + std::string(": inserted(") + std::to_string(inserted_.size()) + std::string("), deleted(") + std::to_string(deleted_.size()) +
         std::string("), updated(") + std::to_string(updated_.size()) + ")";
}
