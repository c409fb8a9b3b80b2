// BWLibraryChanges: library changes by entity name. A copy has its own map
// holding the same entity records (records are shared, not copied), so an
// identifier added through a record the copy already had shows in both.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/Database/BWLibraryEntityChanges.h"

class BWLibraryChanges {
 public:
  void addChangeWithUuid(const std::string& uuid, const std::string& entityName, BWLibraryChangeType type);
  // The entity's record, or null.
  std::shared_ptr<BWLibraryEntityChanges> changesForEntityName(const std::string& entityName) const;
  std::vector<std::string> entityNames() const;
  void combineChanges(const BWLibraryChanges& other);
  void removeAllChanges() { changesByEntityName_.clear(); }

  bool hasChanges() const;
  bool hasInserts() const;
  bool hasDeletes() const;
  bool hasUpdates() const;
  bool hasChangesForEntityNames(const std::vector<std::string>& names) const;
  bool hasInsertsForEntityNames(const std::vector<std::string>& names) const;
  bool hasDeletesForEntityNames(const std::vector<std::string>& names) const;
  bool hasUpdatesForEntityNames(const std::vector<std::string>& names) const;
  // "library changes: {\n\t<record>\n\t<record>\n}".
  std::string description() const;

 private:
  std::shared_ptr<BWLibraryEntityChanges> recordFor(const std::string& entityName);
  template <typename Test>
  bool any(const Test& test) const;
  template <typename Test>
  bool anyNamed(const std::vector<std::string>& names, const Test& test) const;

  std::map<std::string, std::shared_ptr<BWLibraryEntityChanges>> changesByEntityName_;
};
