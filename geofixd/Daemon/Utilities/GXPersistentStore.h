// GXPersistentStore: a GXNameValuePair that lives in a property-list file.
//
// The store loads "<directory><name>.plist" when it is made, notes every
// change (dirty) and writes itself whole as a binary property list
// ("bplist00"): on store(), from a run-loop timer, on every change, or when
// it is destroyed. The directory follows the domain:
//   kDomainFramework (0)  framework support directory, read-only: never written
//   kDomainCache (1)      the daemon's cache directory
//   kDomainMobile (2)     the mobile user's data directory
// Any other domain is reported and the store can neither load nor store.
//
// Auto-store modes (setStoreInterval):
//   < 0  (the start)  changes wait for store() or the destructor;
//   == 0 (after stop) every change is written before the changing call returns;
//   > 0               a run-loop timer on the daemon run loop calls the owner's
//                     callback, which calls storeAndRearm(): one write per
//                     interval at most, and only when dirty.
//
// Thread safety: none. A store belongs to its silo and is used there; its
// timer fires on the daemon run loop (the main thread), so an owner in
// another silo hands a callback that moves the work into its silo.
//
//   GXPersistentStore stats(silo, "stats", GXPersistentStore::kDomainCache, 0, 2);
//   stats.set("launches", 3);
//   stats.store();                       // writes stats.plist, clean again
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "geofixd/Shared/GXNameValuePair.h"

class GXSilo;

namespace plat {
class RunLoop;
class RunLoopTimer;
}

// 0 and 1 select the protection classes 0 and 1; any other value none.
using GXPersistentStoreDataProtection = int32_t;
// Passed by every store as 0; changes nothing.
using GXPersistentStoreType = int32_t;

class GXPersistentStore : public GXNameValuePair {
 public:
  enum Domain : int32_t {
    kDomainFramework = 0,
    kDomainCache = 1,
    kDomainMobile = 2,
  };

  // A run-loop timer callback; `info` is what setStoreInterval was given (or
  // the store when that was empty).
  using TimerCallback = void (*)(plat::RunLoopTimer& timer, void* info);

  GXPersistentStore(std::shared_ptr<GXSilo> silo, const char* name, Domain domain, GXPersistentStoreType type,
                    GXPersistentStoreDataProtection protection);
  GXPersistentStore(const GXPersistentStore&) = delete;
  GXPersistentStore& operator=(const GXPersistentStore&) = delete;

  // Writes a changed store of a changeable domain, then stop().
  ~GXPersistentStore() override;

  // Marks the store dirty; with an interval of exactly 0 also store().
  void dataChanged() override;

  // Reloads the file (a "WARNING" first when changes are lost); clean after.
  virtual bool refresh();
  // Writes the store when dirty; true when nothing needed writing. False for
  // an unchangeable or unknown domain and when the write fails (still dirty).
  virtual bool store();
  // See the modes above. A positive interval needs a callback (assertion).
  virtual void setStoreInterval(const double& interval, TimerCallback callback, void* info);
  // Removes the timer; from then on every change is written at once.
  virtual void stop();

  // store(), then re-arms the timer for now + interval. Timer callbacks call it.
  void storeAndRearm();

  std::string getName() const { return name_; }
  std::string getPath() const { return path_; }
  std::string getDirectory() const { return directory_; }

  bool isDirty() const { return dirty_; }
  double getStoreInterval() const { return storeInterval_; }
  bool hasTimer() const { return storeTimer_ != nullptr; }
  const std::shared_ptr<GXSilo>& getSilo() const { return silo_; }

 private:
  std::shared_ptr<GXSilo> silo_;
  bool dirty_ = false;
  bool loading_ = false;  // refresh() is reading the file
  bool changeable_ = false;
  bool knownDomain_ = false;
  double storeInterval_ = -1;
  std::shared_ptr<plat::RunLoopTimer> storeTimer_;
  plat::RunLoop* storeRunLoop_ = nullptr;  // the loop the timer was added to
  std::string name_;
  std::string directory_;
  std::string path_;
  GXPersistentStoreDataProtection protection_;
};
