// BWPodcastDerivedPropertyObserver: the cached derived values of each podcast
// (counts of new, unplayed and audio episodes, the newest episode's date).
// What the library needs of it so far: reading them; the observer that
// computes them arrives with the background processors. A value not computed
// yet is absent.
#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "podcasts/Source/Classes/Utility/BWSingleton.h"

class BWPodcastDerivedPropertyObserver : public BWSingletonOf<BWPodcastDerivedPropertyObserver> {
 public:
  static constexpr const char* kCountOfNewEpisodesKey = "kCountOfNewEpisodesKey";
  static constexpr const char* kCountOfUnplayedEpisodesKey = "kCountOfUnplayedEpisodesKey";
  static constexpr const char* kCountOfAudioEpisodesKey = "kCountOfAudioEpisodesKey";
  static constexpr const char* kDateOfNewestEpisodeKey = "kDateOfNewestEpisodeKey";

  std::optional<int64_t> countOfNewEpisodesForPodcast(const std::string& uuid);
  std::optional<int64_t> countOfUnplayedEpisodesForPodcast(const std::string& uuid);
  std::optional<int64_t> countOfAudioEpisodesForPodcast(const std::string& uuid);
  std::optional<double> dateOfNewestEpisodeForPodcast(const std::string& uuid);

  // Stores a computed value under one of the keys above.
  void setValue(const std::string& uuid, const std::string& key, double value);
  void removeAll();

 private:
  friend class BWSingleton;
  BWPodcastDerivedPropertyObserver() = default;
  std::optional<double> value(const std::string& uuid, const std::string& key);
  std::mutex mutex_;
  std::map<std::string, std::map<std::string, double>> values_;
};
