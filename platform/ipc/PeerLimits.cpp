/*
 * Gives each connection a place in its user's list and, when the list is full, frees the place of
 * an idle one or refuses the newcomer. One mutex guards the lists, closers and note counts, while
 * activity and busy state are atomics written without it. A ticket owns its entry and the list
 * holds a bare pointer to it, so the ticket's destructor unlinks the entry before it goes.
 */
#include "platform/ipc/PeerLimits.h"

#include <unistd.h>

#include <atomic>
#include <list>

namespace plat::ipc {

struct PeerLimits::Ticket::Entry {
  std::weak_ptr<PeerLimits> limits;
  uid_t uid = 0;
  bool counted = false;  // guarded by the limits' mutex from here on
  // Written by the connection at every request, read by admit under the
  // mutex: atomics, so a busy connection takes no process-wide lock.
  std::atomic<bool> busy{false};
  std::atomic<Clock::rep> lastActivity{0};
  void touch() { lastActivity.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed); }
  std::function<void()> closer;
  // Position in the user's list, meaningful only while counted is true; it lets an entry be
  // unlinked without a search.
  std::list<Entry*>::iterator at;
};

struct PeerLimits::User {
  std::list<Ticket::Entry*> entries;
  bool noted = false;
  Clock::time_point lastNote;
  size_t closed = 0;   // since the last note
  size_t refused = 0;  // since the last note
};

PeerLimits::PeerLimits(Settings settings, Logger logger)
    : settings_(settings), logger_(std::move(logger)), self_(::geteuid()) {}

// The object must be owned by a shared_ptr: admit takes weak_from_this, and with an empty weak
// reference tickets could not give their places back.
std::shared_ptr<PeerLimits> PeerLimits::create(Settings settings, Logger logger) {
  return std::make_shared<PeerLimits>(settings, std::move(logger));
}

PeerLimits& PeerLimits::shared() {
  // Never destroyed: tickets of connections that outlive main still refer to it.
  static auto* limits = new std::shared_ptr<PeerLimits>(create(Settings{}, nullptr));
  return **limits;
}

// A lower limit closes nothing by itself. With 5 connections held and a new limit of 3, the next
// admit closes at most one and adds one, so the count stays at 5 until tickets go.
void PeerLimits::configure(Settings settings, Logger logger) {
  std::lock_guard<std::mutex> lock(mutex_);
  settings_ = settings;
  logger_ = std::move(logger);
}

PeerLimits::Settings PeerLimits::settings() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return settings_;
}

size_t PeerLimits::connectionsOf(uid_t uid) const {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = users_.find(uid);
  return it == users_.end() ? 0 : it->second->entries.size();
}

std::shared_ptr<PeerLimits::Ticket> PeerLimits::admit(uid_t uid) {
  auto entry = std::make_shared<Ticket::Entry>();
  entry->limits = weak_from_this();
  entry->uid = uid;
  entry->touch();
  // Exempt entries stay uncounted, so setCloser drops their closer and release returns without
  // touching a list.
  if (uid == 0 || uid == self_) return std::make_shared<Ticket>(entry);

  // Carried out of the locked block: a closer may drop the last copy of its ticket, whose
  // destructor locks the same mutex and would deadlock.
  std::function<void()> closer;
  std::string text;
  Logger logger;
  bool refused = false;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    logger = logger_;
    auto& slot = users_[uid];
    if (!slot) slot = std::make_shared<User>();
    User& user = *slot;
    // With a limit of 0 and an empty list, no candidate is found and the newcomer is refused.
    if (user.entries.size() >= settings_.maxConnectionsPerUser) {
      Ticket::Entry* idlest = nullptr;
      for (Ticket::Entry* e : user.entries) {
        if (e->busy.load(std::memory_order_relaxed) || !e->closer) continue;
        if (!idlest || e->lastActivity.load(std::memory_order_relaxed) <
                           idlest->lastActivity.load(std::memory_order_relaxed))
          idlest = e;
      }
      if (!idlest) {
        ++user.refused;
        refused = true;
      } else {
        // Its place is free from now on, whenever its socket actually closes.
        closer = std::move(idlest->closer);
        idlest->closer = nullptr;
        // Makes the later release of this ticket return early instead of erasing through an
        // iterator that is no longer valid.
        idlest->counted = false;
        user.entries.erase(idlest->at);
        ++user.closed;
      }
      text = note(uid, user);
    }
    if (!refused) {
      entry->counted = true;
      entry->at = user.entries.insert(user.entries.end(), entry.get());
    }
  }
  if (!text.empty() && logger) logger(text);
  if (refused) return nullptr;
  if (closer) closer();
  return std::make_shared<Ticket>(entry);
}

// Under the lock: the note to log now, or nothing within the interval.
std::string PeerLimits::note(uid_t uid, User& user) {
  const auto now = Clock::now();
  if (user.noted && now - user.lastNote < settings_.noteInterval) return {};
  std::string text = "connections of uid " + std::to_string(uid) + " at the limit of " +
                     std::to_string(settings_.maxConnectionsPerUser) + ": closed " + std::to_string(user.closed) +
                     " idle and refused " + std::to_string(user.refused) + (user.noted ? " since the last note" : "");
  user.noted = true;
  user.lastNote = now;
  user.closed = 0;
  user.refused = 0;
  return text;
}

void PeerLimits::release(Ticket::Entry& entry) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (!entry.counted) return;
  entry.counted = false;
  entry.closer = nullptr;
  auto it = users_.find(entry.uid);
  if (it == users_.end()) return;
  // A record with a recent note is kept even when its list empties, so dropping all connections
  // and reconnecting does not bring another note early.
  it->second->entries.erase(entry.at);
  // A user's note state outlives their connections only while it matters.
  if (it->second->entries.empty() && (!it->second->noted || Clock::now() - it->second->lastNote >= settings_.noteInterval))
    users_.erase(it);
}

PeerLimits::Ticket::~Ticket() {
  if (auto limits = entry_->limits.lock()) limits->release(*entry_);
}

void PeerLimits::Ticket::setCloser(std::function<void()> closer) {
  auto limits = entry_->limits.lock();
  if (!limits) return;
  std::lock_guard<std::mutex> lock(limits->mutex_);
  if (entry_->counted) entry_->closer = std::move(closer);
}

void PeerLimits::Ticket::noteActivity() { entry_->touch(); }

void PeerLimits::Ticket::setBusy(bool busy) {
  entry_->busy.store(busy, std::memory_order_relaxed);
  // Restarts the idle time when a request ends, so a long request does not make its connection
  // look the idlest.
  entry_->touch();
}

}  // namespace plat::ipc
