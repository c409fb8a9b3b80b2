/*
 * Works at two levels. A report of the podcast list is reduced to plain values and queued, and the
 * queued work compares it with podcastCache_ to add or drop one episode observer per podcast and
 * to pick the podcasts to compute again. The computing reads the episodes through that observer,
 * stores nine values in cache_, and tells the handlers if at least one store counted as a change.
 * The cache, the handlers and the observers each have their own mutex, and no method here holds
 * two of them at once. podcastCache_ has no lock and relies on the work queue.
 */
#include "podcasts/Source/Classes/Database/BWPodcastDerivedPropertyObserver.h"

#include "platform/dispatch/SerialQueue.h"
#include "podcasts/Externals/DORovavAdiz/RWMetrics.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/StringRWAdditions.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/FRC/BWAllPropertyChangesQueryObserver.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"

using Ops = ManagedObjectContextBWAdditions;
using plat::Value;

namespace {

// The podcast settings that decide which episodes count. The names serve both as property names on
// the podcast and as keys in podcastCache_.
const char* const kDependencies[] = {"deletePlayedEpisodes", "episodeLimit"};

// An absent or non-numeric value gives nullopt, so a caller can tell "not computed" from a real
// count of 0.
std::optional<int64_t> asCount(const plat::ValueRef& v) {
  int64_t n = 0;
  if (!v || !v->numberAs(n)) return std::nullopt;
  return n;
}

// An absent value equals nothing, not even another absent one. Clearing a key that is already
// clear therefore counts as a change, and a podcast without episodes tells its handlers at every
// report.
bool same(const plat::ValueRef& a, const plat::ValueRef& b) {
  if (!a || !b) return false;
  return a->equals(*b);
}

}  // namespace

// Reading.

plat::ValueRef BWPodcastDerivedPropertyObserver::derivedPropertyValueForKey(const std::string& key,
                                                                           const std::string& uuid) {
  if (uuid.empty()) return nullptr;
  std::lock_guard<std::mutex> g(cacheMutex_);
  auto p = cache_.find(uuid);
  if (p == cache_.end()) return nullptr;
  auto v = p->second.find(key);
  return v == p->second.end() ? nullptr : v->second;
}

std::optional<double> BWPodcastDerivedPropertyObserver::dateOfNewestEpisodeForPodcast(const std::string& uuid) {
  plat::ValueRef v = derivedPropertyValueForKey(kDateOfNewestEpisodeKey, uuid);
  double d = 0;
  if (!v || !v->numberAs(d)) return std::nullopt;
  return d;
}
std::optional<std::string> BWPodcastDerivedPropertyObserver::uuidOfNewestEpisodeForPodcast(const std::string& uuid) {
  plat::ValueRef v = derivedPropertyValueForKey(kUuidOfNewestEpisodeKey, uuid);
  if (!v || !v->is(plat::Kind::String)) return std::nullopt;
  return v->str();
}
std::optional<int64_t> BWPodcastDerivedPropertyObserver::countOfNewEpisodesForPodcast(const std::string& uuid) {
  return asCount(derivedPropertyValueForKey(kCountOfNewEpisodesKey, uuid));
}
std::optional<int64_t> BWPodcastDerivedPropertyObserver::countOfUnplayedEpisodesForPodcast(const std::string& uuid) {
  return asCount(derivedPropertyValueForKey(kCountOfUnplayedEpisodesKey, uuid));
}
std::optional<int64_t> BWPodcastDerivedPropertyObserver::countOfUnplayedMediaEpisodesForPodcast(const std::string& uuid) {
  return asCount(derivedPropertyValueForKey(kCountOfUnplayedMediaEpisodesKey, uuid));
}
std::optional<int64_t> BWPodcastDerivedPropertyObserver::countOfAudioEpisodesForPodcast(const std::string& uuid) {
  return asCount(derivedPropertyValueForKey(kCountOfAudioEpisodesKey, uuid));
}
std::optional<int64_t> BWPodcastDerivedPropertyObserver::countOfSavedEpisodesForPodcast(const std::string& uuid) {
  return asCount(derivedPropertyValueForKey(kCountOfSavedEpisodesKey, uuid));
}
std::optional<int64_t> BWPodcastDerivedPropertyObserver::countOfFeedEpisodesForPodcast(const std::string& uuid) {
  return asCount(derivedPropertyValueForKey(kCountOfFeedEpisodesKey, uuid));
}
std::optional<int64_t> BWPodcastDerivedPropertyObserver::countOfUserEpisodesForPodcast(const std::string& uuid) {
  return asCount(derivedPropertyValueForKey(kCountOfUserEpisodesKey, uuid));
}

// Writing.

bool BWPodcastDerivedPropertyObserver::setDerivedPropertyValue(plat::ValueRef value, const std::string& key,
                                                              const std::string& uuid) {
  // Without this an empty uuid would get an entry of its own in cache_, which the reader above
  // refuses to look up.
  if (uuid.empty()) return false;
  std::lock_guard<std::mutex> g(cacheMutex_);
  Values& values = cache_[uuid];
  auto it = values.find(key);
  // Compared before the write below, which would replace the old value that the iterator points
  // at.
  const bool unchanged = it != values.end() && same(it->second, value);
  // A null value removes the key instead of storing a null, so readers find nothing.
  if (value) values[key] = value;
  else if (it != values.end()) values.erase(it);
  return !unchanged;
}

void BWPodcastDerivedPropertyObserver::setValue(const std::string& uuid, const std::string& key, double value) {
  // The date keeps its fraction; under the other keys the number is cut to a whole one, so 3.9 is
  // stored as 3. No handler is told.
  setDerivedPropertyValue(key == kDateOfNewestEpisodeKey ? Value::float64(value) : Value::int64(static_cast<int64_t>(value)),
                          key, uuid);
}

// The base is stopped before the state that its reports feed is cleared.
void BWPodcastDerivedPropertyObserver::stopForTesting() {
  BWBaseProcessor::stopForTesting();
  std::map<std::string, std::shared_ptr<BWBaseQueryObserver>> observers;
  {
    std::lock_guard<std::mutex> g(observersMutex_);
    // Swapped out under the lock and cleaned up after it is released, so an episode handler that
    // looks up its observer meanwhile does not wait on a lock held across the cleanup.
    observers.swap(episodeObservers_);
  }
  for (auto& [uuid, observer] : observers) observer->cleanup();
  podcastCache_.clear();
  removeAll();
}

// Clears the figures only. podcastCache_ stays, so the next podcast report sees no changed
// settings, and a podcast's values stay absent until its episodes or settings bring a new
// computation.
void BWPodcastDerivedPropertyObserver::removeAll() {
  std::lock_guard<std::mutex> g(cacheMutex_);
  cache_.clear();
}

// The token is the only way to remove the handler again. The handler is not called with the
// present values on being added; it first hears of a podcast at that podcast's next change.
std::string BWPodcastDerivedPropertyObserver::addDerivedPropertyChangeHandler(Handler handler) {
  std::string token = StringRWAdditions::UUID();
  std::lock_guard<std::mutex> g(handlersMutex_);
  handlers_[token] = std::move(handler);
  return token;
}

// A call already posted to the main queue holds its own copy of the handler, so one may still
// arrive after the removal.
void BWPodcastDerivedPropertyObserver::removeDerivedPropertyChangeHandler(const std::string& token) {
  if (token.empty()) return;
  std::lock_guard<std::mutex> g(handlersMutex_);
  handlers_.erase(token);
}

// Works on copies of the handlers and the values, so handlers run with no lock held and may read
// values or remove themselves. They get the podcast's whole set of values as it stood here, not
// just the changed ones.
void BWPodcastDerivedPropertyObserver::notifyObserversForPodcast(const std::string& uuid) {
  std::map<std::string, Handler> handlers;
  {
    std::lock_guard<std::mutex> g(handlersMutex_);
    handlers = handlers_;
  }
  Values values;
  {
    std::lock_guard<std::mutex> g(cacheMutex_);
    values = cache_[uuid];
  }
  for (const auto& entry : handlers)
    plat::SerialQueue::main()->async([handler = entry.second, uuid, values] { handler(uuid, values); });
}

// The processor.

std::string BWPodcastDerivedPropertyObserver::entityName() const { return BWPodcast::kEntityName; }

BWBaseProcessor::PredicateRef BWPodcastDerivedPropertyObserver::predicate() const {
  return BWPodcastPredicate::predicateForAllPodcasts();
}

// The handler copies what it needs out of the managed objects, so the queued block carries plain
// values and does not touch the objects from another queue. The statistics do need the objects, so
// they are taken before the handler returns.
std::shared_ptr<BWBaseQueryObserver> BWPodcastDerivedPropertyObserver::createQueryObserver() {
  auto observer = BWBaseQueryObserver::create<BWAllPropertyChangesQueryObserver>(entityName(), predicate());
  observer->addResultsChangedHandler([this](const std::optional<Objects>& results) {
    // No results is not the same as an empty list: passing it on as empty would drop the observer
    // of every podcast.
    if (!results) return;
    std::vector<Values> podcasts;
    for (const auto& o : *results) {
      Values v;
      v["uuid"] = o->value("uuid");
      // An unset setting is stored as a null value, not left out. A missing pointer never compares
      // equal, so the podcast would be computed again at each report.
      for (const char* key : kDependencies) v[key] = o->value(key) ? o->value(key) : Value::null();
      podcasts.push_back(std::move(v));
    }
    reportStatsForPodcasts(*results);
    enqueueWorkBlock([this, podcasts] { updateEpisodePredicateForChangedResults(podcasts); });
  });
  return observer;
}

std::vector<std::string> BWPodcastDerivedPropertyObserver::defaultPropertiesThatAffectPredicate() const {
  std::set<std::string> keys = BWEpisodePredicate::userDefaultPropertiesAffectingPredicates();
  return {keys.begin(), keys.end()};
}

// Work queue. The podcast fetch does not depend on the defaults; the episode
// predicates of the podcasts whose setting is the default marker do.
void BWPodcastDerivedPropertyObserver::updatePredicate() {
  // podcastCache_ holds the podcast's own settings, which a change of the defaults leaves as they
  // were, so the comparison of reports would not notice it. One setting with the default marker is
  // enough to recompute; a podcast with its own value for both is skipped.
  for (const auto& [uuid, values] : podcastCache_) {
    bool follows = false;
    for (const auto& [key, value] : values) {
      int64_t n = 0;
      follows = follows || (value && value->numberAs(n) && n == BWPodcast::kDefaultSetting);
    }
    if (follows) episodeResultsChangedForPodcastUuid(uuid);
  }
}

// Takes the whole podcast list, not a difference. With A and B in podcastCache_ and a report of B
// and C, A is removed and C added, while B is computed again only if one of its two settings
// differs.
void BWPodcastDerivedPropertyObserver::updateEpisodePredicateForChangedResults(const std::vector<Values>& podcasts) {
  std::set<std::string> newSet, oldSet;
  for (const auto& p : podcasts) {
    auto u = p.find("uuid");
    if (u != p.end() && u->second && u->second->is(plat::Kind::String)) newSet.insert(u->second->str());
  }
  // Read before the settings loop, which creates an entry for each podcast it meets; afterwards no
  // podcast would look new.
  for (const auto& [uuid, values] : podcastCache_) oldSet.insert(uuid);
  std::set<std::string> removed, added, changed;
  if (newSet != oldSet) {
    for (const auto& u : oldSet)
      if (!newSet.count(u)) removed.insert(u);
    for (const auto& u : newSet)
      if (!oldSet.count(u)) added.insert(u);
  }
  for (const auto& p : podcasts) {
    auto u = p.find("uuid");
    if (u == p.end() || !u->second || !u->second->is(plat::Kind::String)) continue;
    const std::string uuid = u->second->str();
    for (const char* key : kDependencies) {
      // at() throws if the key is missing, so a caller must supply both settings for each podcast
      // with a uuid, as a null value if unset.
      plat::ValueRef now = p.at(key);
      Values& stored = podcastCache_[uuid];
      auto it = stored.find(key);
      if (it == stored.end() || !same(it->second, now)) {
        changed.insert(uuid);
        stored[key] = now;
      }
    }
  }
  // A new podcast has nothing stored and so always lands in changed as well. Its figures are left
  // to the observer started below, as without one the call would only store absent values.
  for (const auto& u : added) changed.erase(u);
  for (const auto& u : removed) {
    // The observer goes first: the next call then finds none and clears the nine values, telling
    // the handlers. In the other order it would compute the figures afresh. The entry is erased
    // last, so a podcast that returns counts as added.
    removeEpisodeObserverForPodcast(u);
    episodeResultsChangedForPodcastUuid(u);
    podcastCache_.erase(u);
  }
  for (const auto& u : added)
    if (!u.empty()) addEpisodeObserverForPodcast(u);
  for (const auto& u : changed) episodeResultsChangedForPodcastUuid(u);
}

void BWPodcastDerivedPropertyObserver::addEpisodeObserverForPodcast(const std::string& uuid) {
  // The sort order is relied on later, where the front of the list is taken as the newest episode.
  // Equal dates are settled by episodeLevel, then by title.
  auto observer = BWBaseQueryObserver::create<BWAllPropertyChangesQueryObserver>(
      BWEpisode::kEntityName, BWEpisodePredicate::predicateForAllEpisodesOnPodcastUuid(uuid),
      {{"pubDate", false}, {"episodeLevel", true}, {"title", true}}, false);
  observer->setIdentifier(uuid);
  observer->addResultsChangedHandler(
      [this, uuid](const std::optional<Objects>&) { episodeResultsChangedForPodcastUuid(uuid); });
  {
    std::lock_guard<std::mutex> g(observersMutex_);
    episodeObservers_[uuid] = observer;
  }
  // Started only once it is registered: a report that found no observer under this uuid would
  // clear the podcast's values instead of computing them.
  observer->startObserving();
}

void BWPodcastDerivedPropertyObserver::removeEpisodeObserverForPodcast(const std::string& uuid) {
  std::shared_ptr<BWBaseQueryObserver> observer;
  {
    std::lock_guard<std::mutex> g(observersMutex_);
    auto it = episodeObservers_.find(uuid);
    if (it == episodeObservers_.end()) return;
    observer = it->second;
    episodeObservers_.erase(it);
  }
  // Outside the lock, for the same reason as in stopForTesting.
  observer->cleanup();
}

// Hands out a shared pointer, so an observer in use stays alive even if it is removed from the map
// meanwhile.
std::shared_ptr<BWBaseQueryObserver> BWPodcastDerivedPropertyObserver::episodeObserverForPodcastUuid(
    const std::string& uuid) {
  std::lock_guard<std::mutex> g(observersMutex_);
  auto it = episodeObservers_.find(uuid);
  return it == episodeObservers_.end() ? nullptr : it->second;
}

// Computes all nine values in one pass over the episodes and stores them together. The order of
// keys must match the slots of values: date, uuid, then the seven counts.
void BWPodcastDerivedPropertyObserver::episodeResultsChangedForPodcastUuid(const std::string& uuid) {
  static const char* const keys[9] = {kDateOfNewestEpisodeKey,     kUuidOfNewestEpisodeKey,  kCountOfNewEpisodesKey,
                                      kCountOfUnplayedEpisodesKey, kCountOfUnplayedMediaEpisodesKey,
                                      kCountOfAudioEpisodesKey,    kCountOfSavedEpisodesKey, kCountOfFeedEpisodesKey,
                                      kCountOfUserEpisodesKey};
  // All start as null, so calling store() before they are filled clears the podcast's figures.
  plat::ValueRef values[9];
  auto store = [&] {
    bool changed = false;
    // The setter stands left of the ||, since on the right it would be skipped after the first
    // change and the remaining values would not be stored.
    for (int i = 0; i < 9; ++i) changed = setDerivedPropertyValue(values[i], keys[i], uuid) || changed;
    if (changed) notifyObserversForPodcast(uuid);
  };
  if (auto observer = episodeObserverForPodcastUuid(uuid)) {
    // Stored on the observer's context, before the flags are put right: the
    // context orders this call against the episode handler's (a work-queue
    // call storing after it would put older figures over newer ones), and the
    // report that a flag save brings stores the figures that follow it.
    observer->results([&](const std::optional<Objects>& fetched) {
      if (!fetched || fetched->empty()) {
        store();
        return;
      }
      const Objects& list = *fetched;
      auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
      BWPodcast podcast = BWPodcast::podcastForUuid(*ctx, uuid);
      // A podcast that is no longer found counts as limit 0 with delete-played off.
      const int64_t limit = podcast ? podcast.episodeLimitResolvedValue() : 0;
      const bool deletePlayed = podcast && podcast.deletePlayedEpisodesResolvedValue();
      auto user = BWEpisodePredicate::predicateForUserEpisodesOnPodcastUuid(uuid, limit, deletePlayed);
      auto unplayedTab = BWEpisodePredicate::predicateForEpisodesOnUnplayedTabOnPodcastUuid(uuid, limit, deletePlayed);
      auto unplayed = PredicateBWAdditions::AND(unplayedTab, BWEpisodePredicate::predicateForPlayed(false));
      auto unplayedMedia = PredicateBWAdditions::AND(unplayed, BWEpisodePredicate::predicateForExternalType(false));
      // In the order new, unplayed, unplayed media, audio, saved, in feed, visible to the user.
      // They overlap: a saved, unplayed audio episode adds to several, and unplayed media is a
      // part of unplayed.
      int64_t counts[7] = {0, 0, 0, 0, 0, 0, 0};
      for (const auto& o : list) {
        BWEpisode e(o);
        if (e.isNew()) ++counts[0];
        if (unplayed->matches(*o)) ++counts[1];
        if (unplayedMedia->matches(*o)) ++counts[2];
        if (e.isAudio()) ++counts[3];
        if (e.saved()) ++counts[4];
        if (!e.feedDeleted()) ++counts[5];
        if (user->matches(*o)) ++counts[6];
      }
      BWEpisode newest(list.front());
      values[0] = Value::float64(newest.pubDate());
      values[1] = Value::string(newest.uuid());
      for (int i = 0; i < 7; ++i) values[2 + i] = Value::int64(counts[i]);
      store();
      // The flags follow the podcast's settings; the values catch up at the next report.
      bool tabChanged = false;
      for (const auto& o : list) {
        BWEpisode e(o);
        const bool onTab = unplayed->matches(*o);
        // Only flags that differ are written. The save brings another report, and that one finds
        // nothing left to change and saves nothing, which ends the round.
        if (e.boolean("unplayedTab") != onTab) {
          e.setBoolean("unplayedTab", onTab);
          tabChanged = true;
        }
      }
      if (tabChanged) Ops::saveInCurrentBlock(*list.front()->context());
      bool newChanged = false;
      for (const auto& o : list) {
        BWEpisode e(o);
        // The flag is only ever cleared here, never set. If two of five new episodes fail the user
        // predicate, the count stored above is 5, and 3 once the flags are saved and reported.
        if (e.isNew() && !user->matches(*o)) {
          e.setNew(false, 11);
          newChanged = true;
        }
      }
      if (newChanged) Ops::saveInCurrentBlock(*list.front()->context());
    });
  } else {
    store();
  }
}

// Reads the podcasts directly, so it must be called where their context allows it. The flags are
// added up as 0 or 1.
void BWPodcastDerivedPropertyObserver::reportStatsForPodcasts(const Objects& podcasts) {
  int64_t subscribed = 0, authDark = 0, feedDark = 0, downloadDark = 0, orphaned = 0, notifications = 0;
  for (const auto& o : podcasts) {
    BWPodcast p(o);
    subscribed += p.subscribed();
    authDark += p.isAuthenticatedDark();
    feedDark += p.isPastFeedDark();
    downloadDark += p.isPastAutodownloadDark();
    orphaned += p.orphanedFromCloud();
    notifications += p.notifications();
  }
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  int64_t vendora = 0;
  // The count runs inside the context's own block and is not limited to the podcasts passed in.
  ctx->performAndWait([&] {
    vendora = static_cast<int64_t>(Ops::countOfObjectsInEntity(*ctx, BWEpisode::kEntityName,
                                                               BWEpisodePredicate::predicateForFromVendora(true)));
  });
  const int64_t total = static_cast<int64_t>(podcasts.size());
  auto data = Value::dictionary();
  data->setEntry("total", Value::int64(total));
  data->setEntry("subscribed", Value::int64(subscribed));
  // Taken from the total, so each such pair adds up: of 10 podcasts with 7 subscribed, 3 are not.
  data->setEntry("not_subscribed", Value::int64(total - subscribed));
  data->setEntry("authenticated_dark", Value::int64(authDark));
  data->setEntry("feed_dark", Value::int64(feedDark));
  data->setEntry("download_dark", Value::int64(downloadDark));
  data->setEntry("orphaned_from_cloud", Value::int64(orphaned));
  data->setEntry("notifications_enabled", Value::int64(notifications));
  data->setEntry("notifications_disabled", Value::int64(total - notifications));
  data->setEntry("episodes_from_vendora", Value::int64(vendora));
  RWMetrics::recordUserAction("podcast_stats", data);
}
