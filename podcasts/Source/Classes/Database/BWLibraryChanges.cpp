/*
 * Files uuids into one record per entity name and answers questions over those records. Writes go
 * through recordFor, which creates a record on first use, while lookups go through
 * changesForEntityName, which creates nothing. The yes-or-no queries hand a small test to any or
 * anyNamed. The map is sorted, so names and descriptions come out in name order, not in order of
 * recording.
 */
#include "podcasts/Source/Classes/Database/BWLibraryChanges.h"

std::shared_ptr<BWLibraryEntityChanges> BWLibraryChanges::recordFor(const std::string& entityName) {
  // Indexing adds a null slot for a new name; filling it at once lets the other methods
  // dereference records without a check.
  auto& slot = changesByEntityName_[entityName];
  if (!slot) slot = std::make_shared<BWLibraryEntityChanges>(entityName);
  return slot;
}

void BWLibraryChanges::addChangeWithUuid(const std::string& uuid, const std::string& entityName, BWLibraryChangeType type) {
  recordFor(entityName)->addUuid(uuid, type);
}

std::shared_ptr<BWLibraryEntityChanges> BWLibraryChanges::changesForEntityName(const std::string& entityName) const {
  auto it = changesByEntityName_.find(entityName);
  return it == changesByEntityName_.end() ? nullptr : it->second;
}

std::vector<std::string> BWLibraryChanges::entityNames() const {
  std::vector<std::string> out;
  for (const auto& [name, record] : changesByEntityName_) out.push_back(name);
  return out;
}

void BWLibraryChanges::combineChanges(const BWLibraryChanges& other) {
  // A name new to this object gets a record of its own here and the uuids are copied into it, so
  // combining, unlike copying the whole object, does not make the two share that record.
  for (const auto& [name, record] : other.changesByEntityName_) recordFor(name)->combineChanges(*record);
}

template <typename Test>
bool BWLibraryChanges::any(const Test& test) const {
  for (const auto& [name, record] : changesByEntityName_)
    if (test(*record)) return true;
  return false;
}

// A name without a record counts as unchanged, and an empty list of names gives false.
template <typename Test>
bool BWLibraryChanges::anyNamed(const std::vector<std::string>& names, const Test& test) const {
  for (const auto& name : names) {
    auto record = changesForEntityName(name);
    if (record && test(*record)) return true;
  }
  return false;
}

bool BWLibraryChanges::hasChanges() const { return any([](const auto& r) { return r.hasChanges(); }); }
bool BWLibraryChanges::hasInserts() const { return any([](const auto& r) { return r.hasInserts(); }); }
bool BWLibraryChanges::hasDeletes() const { return any([](const auto& r) { return r.hasDeletes(); }); }
bool BWLibraryChanges::hasUpdates() const { return any([](const auto& r) { return r.hasUpdates(); }); }
bool BWLibraryChanges::hasChangesForEntityNames(const std::vector<std::string>& n) const {
  return anyNamed(n, [](const auto& r) { return r.hasChanges(); });
}
bool BWLibraryChanges::hasInsertsForEntityNames(const std::vector<std::string>& n) const {
  return anyNamed(n, [](const auto& r) { return r.hasInserts(); });
}
bool BWLibraryChanges::hasDeletesForEntityNames(const std::vector<std::string>& n) const {
  return anyNamed(n, [](const auto& r) { return r.hasDeletes(); });
}
bool BWLibraryChanges::hasUpdatesForEntityNames(const std::vector<std::string>& n) const {
  return anyNamed(n, [](const auto& r) { return r.hasUpdates(); });
}

std::string BWLibraryChanges::description() const {
  std::string body;
  // With no records the braces enclose just a line break, a tab and another line break.
  for (const auto& [name, record] : changesByEntityName_) {
    if (!body.empty()) body += "\n\t";
    body += record->description();
  }
  return "library changes: {\n\t" + body + "\n}";
}
