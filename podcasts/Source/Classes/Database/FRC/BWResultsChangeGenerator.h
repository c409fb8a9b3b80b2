// BWResultsChangeGenerator: the changes that turn one snapshot of a
// section's rows into another, reported one by one to its delegate.
//
// Nothing is reported when either list is absent. Rows that stay where they
// were are updates (so an unchanged list reports one update per row), rows
// whose position changed, also only because others came or went, are moves;
// equal objects pair by nearest row, so deletes and inserts of an object
// number its surplus in the old and in the new list, and moves and updates
// pair only the rows that are neither deleted nor inserted, so each row of
// either list is named once in a batch. Inserts come in no
// defined order. No will-change or did-change: the owner brackets the call.
// The delegate is not owned: its owner keeps the generator.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "podcasts/Source/Classes/Database/FRC/BWResultsChangeWrapper.h"
#include "podcasts/Source/Classes/Database/FRC/BWResultsController.h"

class BWResultsChangeGenerator;

class BWResultsChangeGeneratorDelegate {
 public:
  virtual ~BWResultsChangeGeneratorDelegate() = default;
  virtual void generatorDidChangeObject(BWResultsChangeGenerator& generator, const BWResultsObject& object,
                                        std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                        std::optional<BWIndexPath> newIndexPath) = 0;
};

class BWResultsChangeGenerator {
 public:
  explicit BWResultsChangeGenerator(BWResultsChangeGeneratorDelegate* delegate) : delegate_(delegate) {}

  using List = std::optional<std::vector<BWResultsObject>>;
  void generateChangesForExistingObjects(const List& existing, const List& updated, uint64_t section);

  BWResultsChangeGeneratorDelegate* delegate() const { return delegate_; }
  void setDelegate(BWResultsChangeGeneratorDelegate* delegate) { delegate_ = delegate; }

  // Index paths of equal objects, rows ascending.
  using Map = std::unordered_map<BWResultsChangeWrapper, std::vector<BWIndexPath>>;
  static Map objectsToIndexPathDictionary(const std::vector<BWResultsObject>& objects, uint64_t section);
  // Takes the match out of the map; nullopt when there is none.
  static std::optional<BWIndexPath> bestIndexPathForObject(const BWResultsObject& object, uint64_t index, Map& map);
  // The position in `paths` of the row nearest `row` (the first of equally near ones).
  static size_t closestIndexPathToRow(uint64_t row, const std::vector<BWIndexPath>& paths);

 private:
  void report(const BWResultsObject& object, std::optional<BWIndexPath> at, BWResultsChangeType type,
              std::optional<BWIndexPath> to);
  BWResultsChangeGeneratorDelegate* delegate_;
};
