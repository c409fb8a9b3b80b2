// GXPreferences: a GXNameValuePair whose values live in a domain of the
// platform's preferences store (plat::prefs), seen through three layers.
//
// A read answers from the first layer that holds the key:
//   1. the managed override layer, loaded from the managed override file
//      (GXDaemonCache::getManagedPreferencesDirectory(user) + "/" + domain + ".plist");
//   2. the platform's store for (domain, user);
//   3. the defaults layer, which code fills at start-up through defaults().
// Writes (set, insert, remove, clear, merge of a plain GXNameValuePair) go to
// the platform's store only; the layers are never written by them. Read-only
// preferences refuse every write with an error record (set still returns
// true: the value was made). Counting looks at the platform's store only, so
// a key that only the defaults layer holds is readable but counts 0. The base
// dictionary is never used: getKeys, printToString and the other operations
// that read it directly see no keys. hasKey is a broken invariant on
// preferences (the process ends). File forms (serialize, loadFromFile,
// saveToFile, ...) are refused with "***not supported***".
//
// Lifecycle: the constructor synchronizes once; later the owner calls
// synchronize() (the settings-change bridge does so for the daemon settings)
// to reload the override layer and exchange pending writes with the store.
// Nothing is observed by the class itself.
//
// Threads: reads may come from any thread while another runs synchronize()
// or fills the defaults layer. Each layer publishes an immutable snapshot
// after every change, and reads look only at the snapshots, so a reader never
// sees a layer half replaced or half written. synchronize() may run on
// several threads at once. The layer object that defaults() returns belongs
// to the code that fills it: others read defaults through the preferences,
// not through that object. The platform's store is thread-safe by itself.
//
// Copies share nothing mutable: a copy has the same domain, user, ids, paths
// and flags, its own copies of both layers, and reads and writes the same
// platform domain.
//
// The preferences file is given mode 0644 and the user's ownership when the
// process runs as root: a file that any user could write would let anyone
// steer the daemon.
//
//   GXPreferences prefs("com.zarvo.geofixd.notbackedup", true, "mobile");
//   bool enabled = false;                       // caller's default
//   prefs.get("LocationServicesEnabledIn8.0", enabled, -1);
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "geofixd/Shared/GXNameValuePair.h"

class GXPreferences : public GXNameValuePair {
 public:
  // The type of the two layers: a plain store that, after every change,
  // publishes a frozen copy of itself for readers on other threads.
  class OtherPrefs : public GXNameValuePair {
   public:
    OtherPrefs();
    // Starts with a changeable deep copy of the dictionary's entries.
    explicit OtherPrefs(const plat::Value& dictionary);
    OtherPrefs(const OtherPrefs& other);
    OtherPrefs& operator=(const OtherPrefs& other);
    ~OtherPrefs() override;

    void dataChanged() override;

    // The layer as of its last change: frozen throughout, never null. Safe
    // to call from any thread.
    std::shared_ptr<const plat::Value> snapshot() const;

   private:
    void publish();

    std::atomic<std::shared_ptr<const plat::Value>> snapshot_;
  };

  // Looks the user up, builds the two file paths and synchronizes. An empty
  // user means the user the process runs as.
  GXPreferences(std::string domain, bool readOnly, std::string user);
  GXPreferences(const GXPreferences& other);
  GXPreferences& operator=(const GXPreferences&) = delete;

  // --- Virtual operations of GXNameValuePair replaced here. ---
  ~GXPreferences() override;

  bool serialize(std::vector<uint8_t>& out) const override;
  bool serializeBinary(std::vector<uint8_t>& out) const override;
  bool deserialize(const std::vector<uint8_t>& data) override;
  // The override layer when it has keys, then every key of the platform's
  // store with its winning value, then the defaults layer when it has keys;
  // "\t<empty>\n" (and no defaults) when the store holds no keys.
  void print() const override;
  bool loadFromFile(const char* path) override;
  bool saveToFile(const char* path) override;

  int countInternal() const override;
  int countInternal(const std::string& key) const override;
  void clearInternal() override;
  // Element removal and insertion work on a copy of the winning value and
  // write the result to the platform's store.
  void clearInternal(const std::string& key, int index) override;
  void removeInternal(const std::string& key) override;
  void setInternal(const std::string& key, const plat::ValueRef& value) override;
  bool getInternal(const std::string& key, plat::ValueRef& out) const override;
  bool containsInternal(const std::string& key) const override;
  void insertInternal(const std::string& key, const plat::ValueRef& value) override;

  // --- New virtual operations. ---
  // Not supported on preferences (the GXNameValuePair overload works).
  virtual void merge(const GXPreferences& other, bool replace);
  virtual bool saveToBinaryFile(const char* path);

  using GXNameValuePair::merge;
  using GXNameValuePair::saveToBinaryFile;

  // --- Preferences operations. ---

  // Reloads the override layer from its file (a missing file empties it, a
  // corrupt or unreadable one leaves it as it was), then synchronizes the
  // domain with the platform's store. Returns whether the store's
  // synchronization succeeded.
  bool synchronize();

  // Gives the preferences file the user's ownership and mode 0644, never
  // through a symbolic link. With `check`, only when they are not so already.
  // Does nothing for read-only preferences.
  void setFileAttributes(bool check);

  // The defaults layer. Fill it with the ordinary setters, from one thread
  // (normally at start-up); its keys answer when neither the override file
  // nor the platform's store has them.
  OtherPrefs& defaults() { return defaults_; }

  const std::string& domain() const { return domain_; }
  const std::string& user() const { return user_; }
  const std::string& filePath() const { return filePath_; }
  const std::string& managedFilePath() const { return managedFilePath_; }
  bool isReadOnly() const { return readOnly_; }
  bool isRunningAsRoot() const { return runningAsRoot_; }

 private:
  bool runningAsRoot_ = false;
  std::string filePath_;
  std::string managedFilePath_;
  std::string domain_;
  std::string user_;
  uint32_t uid_ = UINT32_MAX;
  uint32_t gid_ = UINT32_MAX;
  bool readOnly_ = false;
  OtherPrefs defaults_;
  OtherPrefs managedOverrides_;
  std::mutex overridesMutex_;  // serialises replacing managedOverrides_
};
