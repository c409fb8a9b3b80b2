// BWLibraryEntityChanges: the uuids of one entity's objects that were
// inserted, deleted and updated. A value record: copies have their own sets;
// no lock, one thread at a time.
#pragma once

#include <set>
#include <string>

// 0 inserted, 1 deleted, 2 updated; other values are ignored where recorded.
using BWLibraryChangeType = unsigned;

class BWLibraryEntityChanges {
 public:
  explicit BWLibraryEntityChanges(std::string entityName) : entityName_(std::move(entityName)) {}

  const std::string& entityName() const { return entityName_; }
  std::set<std::string>& insertedUuids() { return inserted_; }
  std::set<std::string>& deletedUuids() { return deleted_; }
  std::set<std::string>& updatedUuids() { return updated_; }
  const std::set<std::string>& insertedUuids() const { return inserted_; }
  const std::set<std::string>& deletedUuids() const { return deleted_; }
  const std::set<std::string>& updatedUuids() const { return updated_; }

  // A missing or empty uuid is logged and recorded as "".
  void addUuid(const std::string* uuid, BWLibraryChangeType type);
  void addUuid(const std::string& uuid, BWLibraryChangeType type) { addUuid(&uuid, type); }
  // Each set becomes its union with the other's; names are not compared.
  void combineChanges(const BWLibraryEntityChanges& other);

  bool hasInserts() const { return !inserted_.empty(); }
  bool hasDeletes() const { return !deleted_.empty(); }
  bool hasUpdates() const { return !updated_.empty(); }
  bool hasChanges() const { return hasInserts() || hasDeletes() || hasUpdates(); }
  // "<entity>: inserted(n), deleted(n), updated(n)".
  std::string description() const;

 private:
  std::string entityName_;
  std::set<std::string> inserted_, deleted_, updated_;
};
