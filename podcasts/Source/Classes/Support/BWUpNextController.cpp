/*
 * Keeps the Up Next list as a vector of uuids and makes each edit one step on a serial queue, in
 * which the vector changes, the new list is announced and written, and the action is reported.
 * Announcing and writing share one routine that stays quiet while a batch is open; reports are
 * made inside a batch too. The play-next edit needs the playing position from a weakly held
 * manifest, which reads this list in turn, so calls that come back on the controller's own queue
 * must run at once.
 */
#include "podcasts/Source/Classes/Support/BWUpNextController.h"

#include <algorithm>

#include "platform/dispatch/SerialQueue.h"
#include "platform/files/Files.h"
#include "platform/notify/LocalNotificationCenter.h"
#include "platform/plist/ObjectArchive.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Support/BWUpNextManifest.h"
#include "podcasts/Source/Classes/Utility/BWStoredFile.h"

using plat::Value;
using plat::ValueRef;

namespace {
ValueRef number(uint64_t n) { return Value::int64(static_cast<int64_t>(n)); }
}  // namespace

// The list is restored on the queue before the constructor returns, so the first caller already
// sees the stored entries.
BWUpNextController::BWUpNextController() : queue_(plat::SerialQueue::create("com.zarvo.podcasts.BWUpNextController")) {
  step([this] { _restoreUpNext(); });
}

// A sync onto the queue from a block already running there would wait for itself, so nested calls
// run inline. Either way `f` has finished on return, which lets the callers capture their locals
// by reference and copy results out.
void BWUpNextController::step(const std::function<void()>& f) {
  if (queue_->isCurrent()) f();
  else queue_->sync(f);
}

// Without a folder the controller still works in memory: the restore leaves an empty list, and
// changes are announced but not written.
std::optional<std::string> BWUpNextController::filePath() {
  auto folder = BWConstants::sharedDocumentsDirectory();
  if (!folder) return std::nullopt;
  return *folder + "/" + kFileName;
}

// All or nothing: one element that is not a string, as in {"a", 3}, refuses the whole archive
// rather than yielding {"a"}. An archived empty list gives an empty vector, which is distinct from
// none.
std::optional<std::vector<std::string>> BWUpNextController::uuidsFromArchive(const std::vector<uint8_t>& bytes) {
  plat::plist::Error error;
  ValueRef root = plat::plist::decodeObjectArchive(bytes.data(), bytes.size(), {}, &error);
  if (!root || !root->is(plat::Kind::Array)) return std::nullopt;
  std::vector<std::string> uuids;
  uuids.reserve(root->size());
  for (const auto& e : root->elements()) {
    if (!e || !e->is(plat::Kind::String)) return std::nullopt;
    uuids.push_back(e->str());
  }
  return uuids;
}

// An empty result means that encoding failed; an empty list still encodes to an archive with bytes
// in it.
std::vector<uint8_t> BWUpNextController::archiveForUuids(const std::vector<std::string>& uuids) {
  auto root = Value::array();
  for (const auto& u : uuids) root->append(Value::string(u));
  std::vector<uint8_t> out;
  if (!plat::plist::encodeObjectArchive(*root, plat::plist::Format::Binary, out)) out.clear();
  return out;
}

void BWUpNextController::_restoreUpNext() {
  // Cleared first, so each early return below leaves an empty list and not the previous one.
  uuids_.clear();
  auto path = filePath();
  if (!path) return;
  auto bytes = BWStoredFile::read(*path, "Up Next file");
  if (!bytes) return;  // no file yet: an empty list
  auto uuids = uuidsFromArchive(*bytes);
  if (!uuids) {
    BWStoredFile::logUnreadable(*path, "Up Next file", "not an archived list of uuids");
    return;
  }
  uuids_ = std::move(*uuids);
}

void BWUpNextController::_upNextDidChange() {
  // Inside a batch nothing is posted or written; endUpdates calls this again once the count is
  // back to 0.
  if (updateCount_ > 0) return;
  ++announcements_;
  plat::LocalNotificationCenter::shared().post(kDidChangeNotification,
                                               Value::dictionary({{"object", Value::int64(static_cast<int64_t>(reinterpret_cast<intptr_t>(this)))}}));
  auto path = filePath();
  if (!path) return;
  auto bytes = archiveForUuids(uuids_);
  plat::Status written = bytes.empty() ? plat::internalError("cannot archive the list")
                                       : plat::files::writeAtomically(*path, bytes.data(), bytes.size(), 0600);
  if (!written.ok()) RW_LOG("Could not write the Up Next file %@: %@", *path, written.message());
}

// The fields are copied from `data` and completed with the count now, while the list is at hand.
// The episode lookup has to run on the library context, so the block takes its own copies of the
// action and uuid and keeps the context alive. A uuid with no episode in the library is still
// reported, without "content".
void BWUpNextController::_reportUpNextChangeType(const std::string& type, const std::optional<std::string>& uuid,
                                                 ValueRef data) {
  // The count is the list's right after the change; the report runs later.
  auto fields = data ? Value::dictionary(data->entries()) : Value::dictionary();
  fields->setEntry("count", number(uuids_.size()));
  const std::string action = "up_next_" + type;
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  if (!ctx) {
    RWMetrics::recordUserAction(action, fields);
    return;
  }
  ctx->perform([ctx, action, uuid, fields] {
    if (uuid && !uuid->empty()) {
      if (BWEpisode episode = BWEpisode::episodeForUuid(*ctx, *uuid))
        fields->setEntry("content", episode.metricsContentIdentifier());
    }
    RWMetrics::recordUserAction(action, fields);
  });
}

// The index counts the manifest's entries, not those of uuids_. A manifest that is gone or not
// registered reads as nothing playing.
uint64_t BWUpNextController::_currentUpNextIndex() {
  auto manifest = upNextManifest_.lock();
  return manifest ? manifest->currentIndex() : RWPlayerManifest::kNone;
}

void BWUpNextController::addEpisodeUuidToUpNext(const std::string& uuid) {
  step([&] {
    uuids_.push_back(uuid);
    _upNextDidChange();
    _reportUpNextChangeType("add_to_up_next", uuid, nullptr);
  });
}

void BWUpNextController::addEpisodeUuidToPlayNext(const std::string& uuid) {
  step([&] {
    uint64_t playing = _currentUpNextIndex();
    // The manifest's index skips the entries it leaves out: the entry
    // playing is found in this list. Not in it, it has left Up Next (before
    // the manifest took the change) and nothing of Up Next plays.
    if (auto manifest = std::dynamic_pointer_cast<BWUpNextManifest>(upNextManifest_.lock());
        manifest && playing != RWPlayerManifest::kNone)
      playing = manifest->upNextPositionOf(playing);
    // With the list {X, a, b} and a manifest showing {a, b} at index 0, the position found is 1
    // and the new entry goes in at 2: {X, a, new, b}. An index equal to the size appends.
    const uint64_t index = playing == RWPlayerManifest::kNone ? 0 : playing + 1;
    if (index > uuids_.size()) {
      RW_LOG("Play next index %lu is past the %lu Up Next items", index, static_cast<uint64_t>(uuids_.size()));
      return;
    }
    uuids_.insert(uuids_.begin() + static_cast<std::ptrdiff_t>(index), uuid);
    _upNextDidChange();
    _reportUpNextChangeType("add_to_play_next", uuid, Value::dictionary({{"index", number(index)}}));
  });
}

bool BWUpNextController::containsEpisodeUuid(const std::string& uuid) {
  bool found = false;
  step([&] { found = std::find(uuids_.begin(), uuids_.end(), uuid) != uuids_.end(); });
  return found;
}

void BWUpNextController::removeEpisodeAtIndex(uint64_t index) {
  step([&] {
    if (index >= uuids_.size()) {
      RW_LOG("Up Next index %lu is out of range of %lu items", index, static_cast<uint64_t>(uuids_.size()));
      return;
    }
    // Copied before the erase, because the report still needs the uuid.
    std::string removed = uuids_[index];
    uuids_.erase(uuids_.begin() + static_cast<std::ptrdiff_t>(index));
    _upNextDidChange();
    _reportUpNextChangeType("remove_index", removed, Value::dictionary({{"index", number(index)}}));
  });
}

// The change is announced and reported even when no entry matches.
void BWUpNextController::removeEpisodesForUuid(const std::string& uuid) {
  step([&] {
    uuids_.erase(std::remove(uuids_.begin(), uuids_.end(), uuid), uuids_.end());
    _upNextDidChange();
    _reportUpNextChangeType("remove_uuid", uuid, nullptr);
  });
}

void BWUpNextController::moveEpisodeFrom(uint64_t from, uint64_t to) {
  step([&] {
    // Checked before the range, so an equal pair returns without a log line even when it is past
    // the end.
    if (from == to) return;
    if (from >= uuids_.size() || to >= uuids_.size()) {
      RW_LOG("Up Next move %lu to %lu is out of range of %lu items", from, to, static_cast<uint64_t>(uuids_.size()));
      return;
    }
    std::string moved = uuids_[from];
    uuids_.erase(uuids_.begin() + static_cast<std::ptrdiff_t>(from));
    // `to` was checked against the full size, so after the erase it is at most the end of the
    // list. Moving 0 to 2 in {a, b, a} leaves {b, a}, and the insert at 2 gives {b, a, a}.
    uuids_.insert(uuids_.begin() + static_cast<std::ptrdiff_t>(to), moved);
    _upNextDidChange();
    _reportUpNextChangeType("move", moved, Value::dictionary({{"from", number(from)}, {"to", number(to)}}));
  });
}

void BWUpNextController::clear() {
  step([&] {
    // Emptied before the report: its count is the list's after the change.
    uuids_.clear();
    _reportUpNextChangeType("clear", std::nullopt, nullptr);
    _upNextDidChange();
  });
}

std::vector<std::string> BWUpNextController::episodeUuids() {
  std::vector<std::string> copy;
  step([&] { copy = uuids_; });
  return copy;
}

uint64_t BWUpNextController::count() {
  uint64_t n = 0;
  step([&] { n = uuids_.size(); });
  return n;
}

bool BWUpNextController::isPlayingFromUpNext() {
  bool playing = false;
  step([&] { playing = _currentUpNextIndex() != RWPlayerManifest::kNone; });
  return playing;
}

uint64_t BWUpNextController::upNextOffset() { return isPlayingFromUpNext() ? 1 : 0; }

// The count belongs to the controller, not to a caller: changes made from other threads while a
// batch is open are held back with it.
void BWUpNextController::beginUpdates() {
  step([&] { ++updateCount_; });
}

void BWUpNextController::endUpdates() {
  step([&] {
    // An end without a begin is ignored; decrementing the unsigned 0 would wrap to a huge count
    // and hold back later announcements. A matched outermost end announces even if the batch
    // changed nothing.
    if (updateCount_ == 0) return;
    if (--updateCount_ == 0) _upNextDidChange();
  });
}

void BWUpNextController::setUpNextManifest(std::weak_ptr<RWPlayerManifest> manifest) {
  step([&] { upNextManifest_ = std::move(manifest); });
}

uint64_t BWUpNextController::announcements() {
  uint64_t n = 0;
  step([&] { n = announcements_; });
  return n;
}

void BWUpNextController::restoreForTesting() {
  step([&] {
    // An open batch does not outlive a restart, so it is dropped here. The announcement count
    // stays, and nothing is posted.
    updateCount_ = 0;
    _restoreUpNext();
  });
}

// Resets the memory only: no announcement is made and the file on disk stays as it was.
void BWUpNextController::removeAllForTesting() {
  step([&] {
    uuids_.clear();
    updateCount_ = 0;
    announcements_ = 0;
    upNextManifest_.reset();
  });
}
