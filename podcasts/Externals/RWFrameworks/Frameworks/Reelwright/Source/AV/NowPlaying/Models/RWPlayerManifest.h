// RWPlayerManifest: a play queue: an ordered, indexable sequence of player
// items with one current position, loaded once on the player's queue, with a
// hand-over activity and a registry that turns a saved activity back into a
// manifest.
//
// The base stores no items: concrete manifests give count() and
// objectAtIndex() (the base versions report "Subclasses must implement
// count!" / "...objectAtIndex!" and answer 0 and nothing). The current index
// is kNone or below count(); the current item is absent exactly when the
// index was last set to kNone, and a new item equal to the held one (same
// URL, same manifest index) leaves the held object in place.
//
// setCurrentIndex with an index that is neither kNone nor below count() is
// reported ("Index %ld is out of range of %ld items!") and changes nothing:
// the current position is kept.
//
// Notifications go through the process's notification centre, synchronously
// on the thread that made the change, with the manifest's identity under
// "object": "RWPlayerManifestCurrentItemDidChange" when the current item
// object was replaced (also by nothing), "RWPlayerManifestDidChange" from
// postManifestDidChangeNotification.
//
// load() may be called from any thread: the first call marks the manifest
// loaded and runs _load() and then its completion on the player's playback
// queue (at once when already there); later calls run their completion at
// once on the caller's thread.
//
// Manifests are owned through shared_ptr (the items point back weakly) and
// never copied.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace plat {
class Value;
}
namespace plat::activity {
class UserActivity;
}

class RWPlayerItem;

class RWPlayerManifest : public std::enable_shared_from_this<RWPlayerManifest> {
 public:
  using ItemRef = std::shared_ptr<RWPlayerItem>;
  using ActivityRef = std::shared_ptr<plat::activity::UserActivity>;
  using ManifestRef = std::shared_ptr<RWPlayerManifest>;

  // No current position: the largest signed 64-bit value.
  static constexpr uint64_t kNone = 0x7fffffffffffffffULL;
  static constexpr const char* kDidChangeNotification = "RWPlayerManifestDidChange";
  static constexpr const char* kCurrentItemDidChangeNotification = "RWPlayerManifestCurrentItemDidChange";
  static constexpr const char* kTitleKey = "RWPlayerManifestTitle";

  // What the class operations of one manifest class answer: its name, the
  // suffix of its activity type (none: the class has no activity) and its
  // rebuilding of a manifest from an activity (none: it rebuilds nothing).
  struct Class {
    std::string name;
    std::optional<std::string> activityTypeSuffix;
    std::function<ManifestRef(const plat::activity::UserActivity&)> createManifestForActivity;
  };

  RWPlayerManifest();
  virtual ~RWPlayerManifest();
  RWPlayerManifest(const RWPlayerManifest&) = delete;
  RWPlayerManifest& operator=(const RWPlayerManifest&) = delete;

  void load(std::function<void()> completion = nullptr);
  virtual void _load() {}

  virtual bool hasNext();
  virtual void next();
  virtual bool hasPrevious();
  virtual void previous();
  virtual void setCurrentItem(ItemRef item);
  virtual void setCurrentIndex(uint64_t index);
  virtual ItemRef objectAtIndex(uint64_t index);
  virtual uint64_t count();
  // Made at the first call for a class with an activity type, then kept and
  // refreshed (title, current item) on every call; none without a type.
  virtual ActivityRef activity();
  virtual void postManifestDidChangeNotification();
  virtual std::string description();

  virtual uint64_t currentIndex();
  virtual ItemRef currentItem();
  const std::optional<std::string>& title() const { return title_; }
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  bool isLoaded() const;

  // The receiver's class; subclasses answer their own.
  virtual const Class& manifestClass() const;
  static const Class& baseClass();

  // "<bundle identifier>.playback.<suffix>"; none without a suffix.
  static std::optional<std::string> activityType(const Class& manifestClass);
  // A class without an activity type is ignored; a later class of the same
  // type replaces the earlier.
  static void registerManifestForRestoration(const Class& manifestClass);
  static std::vector<std::string> supportedActivityTypes();
  // The registered class's manifest for the activity, titled from its
  // "RWPlayerManifestTitle"; none for an unknown type or no manifest.
  static ManifestRef restoreActivity(const plat::activity::UserActivity& activity);

  // What notifications of this manifest carry under "object".
  int64_t identity() const { return static_cast<int64_t>(reinterpret_cast<intptr_t>(this)); }
  // The sender's identity a notification carries under "object" (0 without).
  static int64_t senderOf(const std::shared_ptr<plat::Value>& info);

 protected:
  // Posts `name` with this manifest as the sender.
  void post(const char* name);

 private:
  // Recursive: on the playback queue _load runs inside load(), and may ask
  // isLoaded() or load() again.
  std::recursive_mutex loadMutex_;
  std::atomic<bool> isLoaded_{false};
  std::optional<std::string> title_;
  // Guards the position, the item and the activity; never held while a
  // subclass operation, an item or an observer runs.
  mutable std::mutex stateMutex_;
  uint64_t currentIndex_ = kNone;
  ItemRef currentItem_;
  ActivityRef activity_;
};
