/*
 * Keeps the position, current item and hand-over activity of a list of player items, and a
 * registry that turns a saved activity back into a manifest. Subclasses supply count() and
 * objectAtIndex(). A move goes from next() or previous() through setCurrentIndex() to
 * setCurrentItem(), which updates the activity and posts the change. stateMutex_ guards index,
 * item and activity and is not recursive, so it is released before calls to methods that take it
 * again.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"

#include <map>

#include "platform/activity/UserActivity.h"
#include "platform/bundle/Bundle.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/text/Format.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Engine/RWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/Items/RWPlayerItem.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/UserActivityRWAVPlayer.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"

namespace {

// Activity type -> class. Written when the player controller is made, read
// by restoration and hand-over; immortal (read at any time until exit).
struct Registry {
  // Guards classes, which is read and written from different places.
  std::mutex mutex;
  std::map<std::string, RWPlayerManifest::Class> classes;
};

Registry& registry() {
  static Registry& r = *new Registry();
  return r;
}

}  // namespace

RWPlayerManifest::RWPlayerManifest() = default;
RWPlayerManifest::~RWPlayerManifest() = default;

// The first caller to set isLoaded_ queues _load(), with its completion to follow it; for other
// callers the completion runs at once. The flag is set before _load() runs, so it means that
// loading was requested and not that it has finished.
void RWPlayerManifest::load(std::function<void()> completion) {
  if (isLoaded_) {
    if (completion) completion();
    return;
  }
  {
    std::lock_guard<std::recursive_mutex> lock(loadMutex_);
    // Checked again under the lock, because two threads can both pass the first check and only one
    // may queue the load.
    if (!isLoaded_) {
      isLoaded_ = true;
      // Keeps the manifest alive until the queued block has run. It must be owned by a shared_ptr,
      // otherwise shared_from_this() throws.
      auto self = shared_from_this();
      // Queued under the lock, so a second caller's completion (run at once)
      // never sees the manifest marked loaded before its load was handed on.
      RWAVPlayer::perform([self, completion = std::move(completion)] {
        self->_load();
        if (completion) completion();
      });
      return;
    }
  }
  // Reached by a caller that lost the race for the lock; its completion was not moved into a
  // block.
  if (completion) completion();
}

bool RWPlayerManifest::isLoaded() const { return isLoaded_.load(); }

bool RWPlayerManifest::hasNext() {
  uint64_t index = currentIndex();
  return index + 1 < count();
}

// Moving on from the last item clears the position: with 3 items, index 1 goes to 2, and index 2
// goes to kNone and leaves no current item.
void RWPlayerManifest::next() { setCurrentIndex(hasNext() ? currentIndex() + 1 : kNone); }

bool RWPlayerManifest::hasPrevious() {
  uint64_t index = currentIndex();
  // Index 0 has no predecessor, and subtracting 1 from an unsigned 0 would wrap to a huge index.
  return index != kNone && index != 0;
}

void RWPlayerManifest::previous() { setCurrentIndex(hasPrevious() ? currentIndex() - 1 : kNone); }

void RWPlayerManifest::setCurrentIndex(uint64_t index) {
  const uint64_t n = count();
  if (index != kNone && index >= n) {
    // A caller's error: reported, and the current position is kept.
    RW_LOG("Index %ld is out of range of %ld items!", static_cast<int64_t>(index), static_cast<int64_t>(n));
    return;
  }
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    currentIndex_ = index;
  }
  // Called after the lock is released, as setCurrentItem() takes the same mutex and would block on
  // it.
  setCurrentItem(index == kNone ? nullptr : objectAtIndex(index));
}

void RWPlayerManifest::setCurrentItem(ItemRef item) {
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (item == currentItem_) return;
    // An equal item counts as no change: the object already held stays, and neither the activity
    // nor the observers hear of it.
    if (currentItem_ && item && currentItem_->isEqual(*item)) return;
    currentItem_ = item;
  }
  // activity() is null for a class without an activity type, and updateActivity() accepts that.
  // The temporary reference lasts until the statement ends.
  if (item) item->updateActivity(activity().get());
  post(kCurrentItemDidChangeNotification);
}

uint64_t RWPlayerManifest::currentIndex() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return currentIndex_;
}

RWPlayerManifest::ItemRef RWPlayerManifest::currentItem() {
  std::lock_guard<std::mutex> lock(stateMutex_);
  return currentItem_;
}

RWPlayerManifest::ItemRef RWPlayerManifest::objectAtIndex(uint64_t) {
  RW_LOG("Subclasses must implement objectAtIndex!");
  return nullptr;
}

uint64_t RWPlayerManifest::count() {
  RW_LOG("Subclasses must implement count!");
  return 0;
}

// Makes the activity on first use and returns the same one afterwards, with title and current item
// written again on each call. These writes come after the lock, because currentItem() takes it
// too.
RWPlayerManifest::ActivityRef RWPlayerManifest::activity() {
  auto type = activityType(manifestClass());
  if (!type) return nullptr;
  ActivityRef held;
  {
    std::lock_guard<std::mutex> lock(stateMutex_);
    if (!activity_) {
      activity_ = std::make_shared<plat::activity::UserActivity>(*type);
      activity_->setContentAction(plat::activity::UserActivity::kPlayAction);
    }
    held = activity_;
  }
  UserActivityRWAVPlayer::setString(*held, title_, kTitleKey);
  if (auto item = currentItem()) item->updateActivity(held.get());
  return held;
}

void RWPlayerManifest::postManifestDidChangeNotification() { post(kDidChangeNotification); }

std::string RWPlayerManifest::description() {
  return plat::text::format("<%@: 0x%lx>\n{\n    count = %lu;\n    index = %lu;\n}", manifestClass().name,
                            static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this)), count(), currentIndex());
}

// The counterpart of post(): reads back the identity of the sending manifest, or 0 when there is
// no info or no "object" entry.
int64_t RWPlayerManifest::senderOf(const std::shared_ptr<plat::Value>& info) {
  int64_t identity = 0;
  if (info)
    if (auto o = info->entry("object")) o->numberAs(identity);
  return identity;
}

void RWPlayerManifest::post(const char* name) {
  auto info = plat::Value::dictionary();
  info->setEntry("object", plat::Value::int64(identity()));
  plat::LocalNotificationCenter::shared().post(name, info);
}

const RWPlayerManifest::Class& RWPlayerManifest::manifestClass() const { return baseClass(); }

const RWPlayerManifest::Class& RWPlayerManifest::baseClass() {
  // Without a suffix and a factory the base class has no activity type and cannot be registered or
  // restored.
  static const Class& c = *new Class{"RWPlayerManifest", std::nullopt, nullptr};
  return c;
}

std::optional<std::string> RWPlayerManifest::activityType(const Class& manifestClass) {
  if (!manifestClass.activityTypeSuffix) return std::nullopt;
  auto bundle = plat::Bundle::main();
  const std::string identifier = bundle.ok() ? (*bundle)->identifier() : std::string();
  // For identifier "com.example.app" and suffix "show" this gives "com.example.app.playback.show".
  // Restoration looks up this exact string, so changing the form orphans activities saved earlier.
  return plat::text::format("%@.playback.%@", identifier, *manifestClass.activityTypeSuffix);
}

void RWPlayerManifest::registerManifestForRestoration(const Class& manifestClass) {
  auto type = activityType(manifestClass);
  if (!type) return;
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  // A second registration for the same type replaces the first.
  r.classes.insert_or_assign(*type, manifestClass);
}

std::vector<std::string> RWPlayerManifest::supportedActivityTypes() {
  auto& r = registry();
  std::lock_guard<std::mutex> lock(r.mutex);
  std::vector<std::string> types;
  for (const auto& [type, _] : r.classes) types.push_back(type);
  return types;
}

RWPlayerManifest::ManifestRef RWPlayerManifest::restoreActivity(const plat::activity::UserActivity& activity) {
  Class found;
  {
    auto& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    auto it = r.classes.find(activity.activityType());
    if (it == r.classes.end()) return nullptr;
    // Copied out so that the factory runs without the registry lock and may use the registry
    // itself.
    found = it->second;
  }
  if (!found.createManifestForActivity) return nullptr;
  ManifestRef manifest = found.createManifestForActivity(activity);
  if (!manifest) return nullptr;
  auto title = activity.userInfoEntry(kTitleKey);
  // The title is always set, so one that is absent or not a string clears whatever the factory put
  // there.
  manifest->setTitle(title && title->is(plat::Kind::String) ? std::optional<std::string>(title->str()) : std::nullopt);
  return manifest;
}
