// GXClientRecords: the client manager's "clients" store, its entries and
// their migration from older releases.
//
// Owned by GXClientManager and used only in its silo under its mutex (the
// operations that lock take that mutex; the others require it). The store
// maps client keys to entries (binary property list in the daemon cache); it
// is written by the periodic store timer, at once where an operation says
// so, and at shutdown. Entry readers and writers touch only memory: a write
// reaches the disk with the next store.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "geofixd/Daemon/Core/GXClientManager_Type.h"
#include "geofixd/Daemon/Intersilo/GXWeakFactory.h"
#include "geofixd/Daemon/Utilities/GXPersistentStore.h"
#include "geofixd/Shared/GXNameValuePair.h"
#include "platform/value/Value.h"

class GXClientManager;
class GXSilo;
namespace plat {
class RunLoopTimer;
}  // namespace plat

class GXClientRecords {
 public:
  using Name = GXClientManager_Type::Name;
  // Absent start, stop or missing times read as this.
  static constexpr double kNoTime = 2.2250738585072014e-308;

  GXClientRecords(GXClientManager& manager, const std::shared_ptr<GXSilo>& silo);
  GXClientRecords(const GXClientRecords&) = delete;
  GXClientRecords& operator=(const GXClientRecords&) = delete;

  GXPersistentStore& clientsStore() { return fClientsStore; }
  // Arms the periodic store (0 stops it); the write runs in the silo under the mutex.
  void setStoreInterval(double interval);

  // Entries (require the mutex). readEntry clears `entry` first; false when absent.
  bool readEntry(const std::string& key, GXNameValuePair& entry);
  // A key the store's file cannot hold (not UTF-8) is not written (logged).
  void writeEntry(const std::string& key, const GXNameValuePair& entry);
  // Whether a record under `key` can be kept: the file holds text keys only,
  // and an executable's path may hold any bytes.
  static bool keepsKey(const std::string& key);
  // Writes the store now; a failure is logged.
  void storeNow();
  // Every entry the store holds, by key.
  void forEachEntry(const std::function<void(const std::string&, GXNameValuePair&)>& visit);
  GXNameValuePair copyEntry(const std::string& clientKey);

  // Records (lock).
  // True when the record lost a missing time: its result changed.
  bool createClientRecord(const Name& name);
  void forgetClient(const std::string& clientKey);
  void forgetAllClients();
  void enumerateBundles();
  void performMigration();

  // Per-entry values (lock).
  void setClientPurpose(const Name& name, const char* purpose);
  int getPromptedSettingsCount(const Name& name);
  void incrementPromptedSettingsCount(const Name& name);
  bool hasAuthorizedClients();
  plat::ValueRef copyAuthorizationData();
  bool consumeAuthorizationUpgrade(const std::string& clientKey);
  bool getClientMissingTime(const std::string& clientKey, double& time);
  void setClientMissingTime(const std::string& clientKey, double time);
  void clearClientMissingTime(const std::string& clientKey);

  // Bundle identifiers registered for the first time (createClientRecord),
  // and after an installation check, the installed ones.
  std::vector<std::string>& newlyRegisteredBundles() { return fNewlyRegisteredBundles; }

 private:
  friend class GXClientManager;
  static void onStoreTimer(plat::RunLoopTimer& timer, void* info);
  // At load: values of the store that are no entry are logged and removed.
  void dropDamagedEntries();

  GXClientManager& fManager;
  GXPersistentStore fClientsStore;
  // The periodic store callback's context: a late timer hop finds the records gone.
  GXWeakPtr<GXClientRecords> fStoreHandle;
  std::vector<std::string> fNewlyRegisteredBundles;
  GXWeakFactory<GXClientRecords> fWeak;  // last
};
