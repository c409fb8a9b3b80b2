// BWDB: the library's object-graph stack.
//
// One store, "BWLibrary.sqlite" in the shared documents folder (write-ahead
// logged), and four contexts made on first use, each over a coordinator of
// its own: "main queue context" (the main queue, type 0), "background
// context", "dashlink context" and "import context" (private queues, type 1).
// Every save of one of them is merged into the others that exist
// (BWLibraryMerge) and then handed to BWLibraryChangeMonitor; saves of any
// other context merge nowhere.
//
// A store that cannot be opened raises BWLibraryException "Error creating
// persistent store" with the reason "Error: <error>" from the getter; the
// start-up checks of the migrator are there so that this does not happen.
#pragma once

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/objectgraph/ObjectContext.h"
#include "podcasts/Source/Classes/Database/BWManagedObjectContext.h"
#include "podcasts/Source/Classes/Utility/BWSingleton.h"

class BWDB : public BWSingletonOf<BWDB> {
 public:
  std::shared_ptr<BWManagedObjectContext> mainQueueContext();
  std::shared_ptr<BWManagedObjectContext> privateQueueContext();
  std::shared_ptr<BWManagedObjectContext> dashLinkContext();
  std::shared_ptr<BWManagedObjectContext> importContext();
  // The main-queue context on the main thread, else the background context.
  std::shared_ptr<BWManagedObjectContext> mainOrPrivateContext();

  std::shared_ptr<const plat::objectgraph::ObjectModel> managedObjectModel();
  // A fresh copy of "BWLibrary.momd/BWLibrary.mom" from the main bundle.
  static plat::StatusOr<std::shared_ptr<const plat::objectgraph::ObjectModel>> fetchManagedObjectModelFromDisk();
  // "BWLibrary.momd/BWLibrary 19.mom".
  static plat::StatusOr<std::shared_ptr<const plat::objectgraph::ObjectModel>> fetchModelVersion19FromDisk();

  // Empty when the shared documents folder is not available.
  static std::string libraryPath();
  static std::string libraryShmPath() { return companionPath("-shm"); }
  static std::string libraryWalPath() { return companionPath("-wal"); }

  // The store's uuid from its metadata; nullopt when it cannot be read.
  std::optional<std::string> persistentStoreUuid() const;
  // Drops the main and background contexts and deletes the store with its
  // "-wal" and "-shm" files (a stale log would replay into a new store).
  void resetPersistentStore();

  // Writes the store's write-ahead log into the file through an open
  // context's connection and empties it; the contexts stay usable. For the
  // end of the program: the connections live as long as the process, and
  // the next launch's compatibility test reads the file alone, so what only
  // the log held would send it down the migration path. No open context,
  // nothing to write.
  plat::Status checkpointPersistentStore();

  // The store file, its "-wal" or its "-shm" read whole (`suffix` "", "-wal"
  // or "-shm"); nullopt when it cannot be read. While a context is open the
  // bytes come through its connection: a descriptor of our own, closed,
  // would drop the locks SQLite holds on the files for the whole process.
  std::optional<std::string> copyLibraryFile(const std::string& suffix) const;

  void startObservingLibraryChanges();
  void stopObservingLibraryChanges();
  void mergeFromContextDidSave(const plat::objectgraph::SaveNotification& note);

  static bool canExtensionOpenDatabase();
  static bool isSupportedUrlString(const std::string& text);

  // For tests: forgets every context (the next getter opens the store again)
  // and, unless `keepModel`, the model (read again from the main bundle).
  void resetForTesting(bool keepModel = false);

 private:
  static std::string companionPath(const char* suffix) {
    std::string path = libraryPath();
    return path.empty() ? path : path + suffix;
  }
  friend class BWSingleton;
  BWDB();
  std::shared_ptr<BWManagedObjectContext> context(std::shared_ptr<BWManagedObjectContext>& field, int which);

  mutable std::recursive_mutex mutex_;
  std::shared_ptr<const plat::objectgraph::ObjectModel> model_;
  std::shared_ptr<BWManagedObjectContext> main_, private_, dashLink_, import_;
  uint64_t observer_ = 0;
};
