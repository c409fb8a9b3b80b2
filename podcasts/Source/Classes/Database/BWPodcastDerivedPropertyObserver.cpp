#include "podcasts/Source/Classes/Database/BWPodcastDerivedPropertyObserver.h"

std::optional<double> BWPodcastDerivedPropertyObserver::value(const std::string& uuid, const std::string& key) {
  std::lock_guard<std::mutex> g(mutex_);
  auto p = values_.find(uuid);
  if (p == values_.end()) return std::nullopt;
  auto v = p->second.find(key);
  if (v == p->second.end()) return std::nullopt;
  return v->second;
}

namespace {
std::optional<int64_t> asCount(std::optional<double> v) {
  if (!v) return std::nullopt;
  return static_cast<int64_t>(*v);
}
}  // namespace

std::optional<int64_t> BWPodcastDerivedPropertyObserver::countOfNewEpisodesForPodcast(const std::string& uuid) {
  return asCount(value(uuid, kCountOfNewEpisodesKey));
}
std::optional<int64_t> BWPodcastDerivedPropertyObserver::countOfUnplayedEpisodesForPodcast(const std::string& uuid) {
  return asCount(value(uuid, kCountOfUnplayedEpisodesKey));
}
std::optional<int64_t> BWPodcastDerivedPropertyObserver::countOfAudioEpisodesForPodcast(const std::string& uuid) {
  return asCount(value(uuid, kCountOfAudioEpisodesKey));
}
std::optional<double> BWPodcastDerivedPropertyObserver::dateOfNewestEpisodeForPodcast(const std::string& uuid) {
  return value(uuid, kDateOfNewestEpisodeKey);
}

void BWPodcastDerivedPropertyObserver::setValue(const std::string& uuid, const std::string& key, double value) {
  std::lock_guard<std::mutex> g(mutex_);
  values_[uuid][key] = value;
}

void BWPodcastDerivedPropertyObserver::removeAll() {
  std::lock_guard<std::mutex> g(mutex_);
  values_.clear();
}
