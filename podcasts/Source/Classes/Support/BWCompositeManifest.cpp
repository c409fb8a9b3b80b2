/*
 * Presents two manifests as one sequence without copying either: a call works out which part it
 * concerns and hands the work on, so positions shift when a part changes. The composite's own
 * playing state is just current_, read and written under currentMutex_, which is released before a
 * part is called or a notification is posted. Changes made inside the parts come back through two
 * observers, registered in create() and removed by the destructor.
 */
#include "podcasts/Source/Classes/Support/BWCompositeManifest.h"

#include "platform/activity/UserActivity.h"
#include "podcasts/Source/Classes/Support/BWUpNextController.h"

const RWPlayerManifest::Class& BWCompositeManifest::manifestClass() const {
  static const Class& c = *new Class{"BWCompositeManifest", std::nullopt, nullptr};
  return c;
}

BWCompositeManifest::BWCompositeManifest(std::shared_ptr<RWPlayerManifest> upNext, std::shared_ptr<RWPlayerManifest> user)
    : upNext_(std::move(upNext)), user_(std::move(user)) {}

std::shared_ptr<BWCompositeManifest> BWCompositeManifest::create(std::shared_ptr<RWPlayerManifest> upNextManifest,
                                                                 std::shared_ptr<RWPlayerManifest> userManifest) {
  std::shared_ptr<BWCompositeManifest> m(new BWCompositeManifest(std::move(upNextManifest), std::move(userManifest)));
  // The notification centre keeps the callbacks until they are removed. A strong pointer in them
  // would keep the composite alive, so the destructor that removes them would never run.
  std::weak_ptr<BWCompositeManifest> weak = m;
  const int64_t n = m->upNext_->identity();
  const int64_t u = m->user_->identity();
  auto& centre = plat::LocalNotificationCenter::shared();
  m->didChangeObserver_ = centre.addObserver(kDidChangeNotification, [weak, n, u](const std::string&, const plat::ValueRef& info) {
    const int64_t sender = senderOf(info);
    if (sender != n && sender != u) return;
    if (auto self = weak.lock()) self->postManifestDidChangeNotification();
  });
  m->currentItemObserver_ =
      centre.addObserver(kCurrentItemDidChangeNotification, [weak, n, u](const std::string&, const plat::ValueRef& info) {
        const int64_t sender = senderOf(info);
        // This also drops the composite's own posts under this name, which
        // partCurrentItemDidChange would otherwise take for the user part's.
        if (sender != n && sender != u) return;
        if (auto self = weak.lock()) self->partCurrentItemDidChange(sender);
      });
  return m;
}

BWCompositeManifest::~BWCompositeManifest() {
  auto& centre = plat::LocalNotificationCenter::shared();
  centre.removeObserver(didChangeObserver_);
  centre.removeObserver(currentItemObserver_);
}

std::shared_ptr<RWPlayerManifest> BWCompositeManifest::currentManifest() const {
  std::lock_guard lock(currentMutex_);
  return current_;
}

bool BWCompositeManifest::isPlayingFromManifest(const std::shared_ptr<RWPlayerManifest>& manifest) const {
  // Without the null test, a null argument would count as playing whenever there is no current
  // manifest.
  return manifest && currentManifest() == manifest;
}

uint64_t BWCompositeManifest::count() { return user_->count() + upNext_->count(); }

std::pair<std::shared_ptr<RWPlayerManifest>, uint64_t> BWCompositeManifest::manifestAndIndexForIndex(uint64_t a) {
  const uint64_t userIndex = user_->currentIndex();
  const int64_t d = userIndex == kNone ? -1 : static_cast<int64_t>(userIndex);
  const uint64_t e = upNext_->count();
  if (e == 0) return {user_, a};
  if (user_->count() == 0) return {upNext_, a};
  // The comparison must be signed: with d = -1 an unsigned one would send every position to the
  // user's queue.
  if (static_cast<int64_t>(a) <= d) return {user_, a};
  // With the user at index 1 and two Up Next entries, d = 1 and e = 2: position 3 gives Up Next's
  // 3 - 1 - 1 = 1, and position 4 falls through to the user's 4 - 2 = 2.
  if (a <= static_cast<uint64_t>(d + static_cast<int64_t>(e))) return {upNext_, static_cast<uint64_t>(static_cast<int64_t>(a) - d - 1)};
  return {user_, a - e};
}

RWPlayerManifest::ItemRef BWCompositeManifest::objectAtIndex(uint64_t index) {
  auto [m, p] = manifestAndIndexForIndex(index);
  return m->objectAtIndex(p);
}

uint64_t BWCompositeManifest::currentIndex() {
  auto current = currentManifest();
  if (!current) return kNone;
  if (current == user_) return user_->currentIndex();
  const uint64_t inUpNext = upNext_->currentIndex();
  const uint64_t inUser = user_->currentIndex();
  // Tested before the sum, which would turn kNone into an ordinary-looking position.
  if (inUpNext == kNone) return kNone;
  return inUser == kNone ? inUpNext : inUser + inUpNext + 1;
}

RWPlayerManifest::ItemRef BWCompositeManifest::currentItem() {
  auto current = currentManifest();
  return current ? current->currentItem() : nullptr;
}

void BWCompositeManifest::setCurrentIndex(uint64_t a) {
  if (a == kNone || a >= count()) {
    {
      std::lock_guard lock(currentMutex_);
      current_.reset();
    }
    post(kCurrentItemDidChangeNotification);
    return;
  }
  // Resolved before anything moves, because moving the user's index changes the mapping itself.
  auto [m, p] = manifestAndIndexForIndex(a);
  const uint64_t old = m->currentIndex();
  {
    std::lock_guard lock(currentMutex_);
    // Set before the part moves, so that the part's own notification finds it current and is
    // passed on.
    current_ = m;
  }
  // The lock is released by now: the part's notification is handled on the posting thread and
  // takes currentMutex_ again. Moving the user's queue also moves the slot for Up Next: from user
  // index 1 with two entries queued, position 5 becomes user index 3, and currentIndex() then
  // reports 3.
  m->setCurrentIndex(p);
  // m posted nothing, but the manifest playing may have changed.
  if (old == p) post(kCurrentItemDidChangeNotification);
  // Moving forward in the user's queue discards what was queued after the
  // earlier position (an old none is never behind).
  if (m == user_ && p > old && old != kNone) BWUpNextController::sharedInstance().clear();
}

void BWCompositeManifest::_load() {
  // On the playback queue: the parts load here, in place.
  upNext_->load();
  user_->load();
  _setupManifestDefaults();
}

void BWCompositeManifest::_setupManifestDefaults() {
  auto m = user_->count() > 0 ? user_ : upNext_;
  // A part's own index works as a composite position here: the user's equals d and maps to itself,
  // and Up Next's is unchanged when the user's queue is empty. kNone leaves no current manifest.
  setCurrentIndex(m->currentIndex());
}

void BWCompositeManifest::partCurrentItemDidChange(int64_t sender) {
  // A part that now has no item brings none: the Up Next entry last played
  // leaves Up Next after the queue ran out, which would otherwise put the
  // user's item from before it back in the engine.
  const auto& part = sender == upNext_->identity() ? upNext_ : user_;
  if (!currentManifest() && part->currentItem()) _setupManifestDefaults();
  auto current = currentManifest();
  if (current && current->identity() == sender) post(kCurrentItemDidChangeNotification);
}

RWPlayerManifest::ActivityRef BWCompositeManifest::activity() {
  auto current = currentManifest();
  if (!current) return nullptr;
  // The user part supplies the activity even while Up Next plays; it is then kept from handoff,
  // search and indexing.
  ActivityRef a = user_->activity();
  if (!a) return nullptr;
  const bool fromUpNext = current == upNext_;
  if (fromUpNext) {
    a->setEligibleForHandoff(false);
    a->setEligibleForSearch(false);
    a->setEligibleForPublicIndexing(false);
  }
  a->addUserInfoEntry(kIsPlayingFromUpNextKey, plat::Value::boolean(fromUpNext));
  return a;
}

std::string BWCompositeManifest::metricsContentIdentifier() {
  // The cast gives null both for no current manifest and for one that is not a BWPlayerManifest;
  // either yields an empty identifier.
  auto current = std::dynamic_pointer_cast<BWPlayerManifest>(currentManifest());
  return current ? current->metricsContentIdentifier() : std::string();
}

plat::ValueRef BWCompositeManifest::metricsAdditionalData() {
  auto current = std::dynamic_pointer_cast<BWPlayerManifest>(currentManifest());
  return current ? current->metricsAdditionalData() : nullptr;
}
