// BWPodcastDerivedPropertyObserver: the derived values of each podcast that
// is not hidden (newest episode's date and uuid; counts of new, unplayed,
// unplayed media, audio, saved, in-feed and user-visible episodes), kept in
// memory. A library processor (bit 16): it watches the podcasts and, per
// podcast, all its episodes (newest first), recomputes a podcast's values
// when its episodes change or its episode limit or delete-played setting
// does, keeps the episodes' unplayed-tab and new flags in line with those
// settings, and tells the handlers on the main queue which podcast changed.
// Every podcast-list report records "podcast_stats". A value not computed
// (or of a podcast without episodes) is absent, never 0.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/Database/Updater/BWBaseProcessor.h"

class BWAllPropertyChangesQueryObserver;

class BWPodcastDerivedPropertyObserver : public BWProcessorOf<BWPodcastDerivedPropertyObserver> {
 public:
  static constexpr const char* kDateOfNewestEpisodeKey = "kDateOfNewestEpisodeKey";
  static constexpr const char* kUuidOfNewestEpisodeKey = "kUuidOfNewestEpisodeKey";
  static constexpr const char* kCountOfNewEpisodesKey = "kCountOfNewEpisodesKey";
  static constexpr const char* kCountOfUnplayedEpisodesKey = "kCountOfUnplayedEpisodesKey";
  static constexpr const char* kCountOfUnplayedMediaEpisodesKey = "kCountOfUnplayedMediaEpisodesKey";
  static constexpr const char* kCountOfAudioEpisodesKey = "kCountOfAudioEpisodesKey";
  static constexpr const char* kCountOfSavedEpisodesKey = "kCountOfSavedEpisodesKey";
  static constexpr const char* kCountOfFeedEpisodesKey = "kCountOfFeedEpisodesKey";
  static constexpr const char* kCountOfUserEpisodesKey = "kCountOfUserEpisodesKey";
  using Values = std::map<std::string, plat::ValueRef>;
  using Handler = std::function<void(const std::string& podcastUuid, const Values& values)>;

  // Reading (any thread).
  plat::ValueRef derivedPropertyValueForKey(const std::string& key, const std::string& uuid);
  std::optional<double> dateOfNewestEpisodeForPodcast(const std::string& uuid);
  std::optional<std::string> uuidOfNewestEpisodeForPodcast(const std::string& uuid);
  std::optional<int64_t> countOfNewEpisodesForPodcast(const std::string& uuid);
  std::optional<int64_t> countOfUnplayedEpisodesForPodcast(const std::string& uuid);
  std::optional<int64_t> countOfUnplayedMediaEpisodesForPodcast(const std::string& uuid);
  std::optional<int64_t> countOfAudioEpisodesForPodcast(const std::string& uuid);
  std::optional<int64_t> countOfSavedEpisodesForPodcast(const std::string& uuid);
  std::optional<int64_t> countOfFeedEpisodesForPodcast(const std::string& uuid);
  std::optional<int64_t> countOfUserEpisodesForPodcast(const std::string& uuid);

  // Writing: whether it counts as a change (absent to absent does).
  bool setDerivedPropertyValue(plat::ValueRef value, const std::string& key, const std::string& uuid);
  // Stores a number under one of the keys (for the library's own tests).
  void setValue(const std::string& uuid, const std::string& key, double value);
  void removeAll();

  std::string addDerivedPropertyChangeHandler(Handler handler);
  void removeDerivedPropertyChangeHandler(const std::string& token);

  // Processor hooks.
  std::string entityName() const override;
  PredicateRef predicate() const override;
  std::shared_ptr<BWBaseQueryObserver> createQueryObserver() override;
  void resultsChanged(const std::set<std::string>&, const std::set<std::string>&) override {}
  // The application-wide limit and delete-played settings: a change of one
  // recomputes the podcasts that follow it, as a change of their own would.
  std::vector<std::string> defaultPropertiesThatAffectPredicate() const override;
  void updatePredicate() override;

  // The two levels.
  void updateEpisodePredicateForChangedResults(const std::vector<Values>& podcasts);
  void episodeResultsChangedForPodcastUuid(const std::string& uuid);
  void addEpisodeObserverForPodcast(const std::string& uuid);
  void removeEpisodeObserverForPodcast(const std::string& uuid);
  std::shared_ptr<BWBaseQueryObserver> episodeObserverForPodcastUuid(const std::string& uuid);
  static void reportStatsForPodcasts(const Objects& podcasts);

 protected:
  void stopForTesting() override;

 private:
  friend class BWSingleton;
  BWPodcastDerivedPropertyObserver() = default;
  void notifyObserversForPodcast(const std::string& uuid);
  std::mutex cacheMutex_;
  std::map<std::string, Values> cache_;
  std::mutex handlersMutex_;
  std::map<std::string, Handler> handlers_;
  std::mutex observersMutex_;
  std::map<std::string, std::shared_ptr<BWBaseQueryObserver>> episodeObservers_;
  // Work queue only: the dependency values last seen, per podcast with an observer.
  std::map<std::string, Values> podcastCache_;
};
