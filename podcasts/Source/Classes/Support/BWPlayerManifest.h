// BWPlayerManifest: the application's play queue base: the play reason the
// player controller stamps on it, a fresh identifier per queue for the
// metrics, an activity eligible for hand-over and for search, and the
// queue's metrics data. Concrete queues derive from it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "podcasts/Externals/DORovavAdiz/RWMetricsDataSource.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/AV/NowPlaying/Models/RWPlayerManifest.h"

class BWPlayerManifest : public RWPlayerManifest, public RWMetricsDataSource {
 public:
  BWPlayerManifest();

  ActivityRef activity() override;

  uint64_t playReason() const { return playReason_; }
  void setPlayReason(uint64_t reason) { playReason_ = reason; }
  // A random UUID in its 36-character form, made with the manifest.
  const std::string& manifestIdentifier() const { return manifestIdentifier_; }
  // The search-index entry the activity relates to: none for every queue here.
  virtual std::optional<std::string> activityFindlightIdentifier() { return std::nullopt; }

  // The class's name ("BWPodcastManifest", ...).
  std::string metricsContentIdentifier() override { return manifestClass().name; }
  // {"count", "title" (only with a title), "manifest_id", "manifest_source"}.
  plat::ValueRef metricsAdditionalData() override;

  const Class& manifestClass() const override;
  static const Class& bwClass();

 private:
  uint64_t playReason_ = 0;
  std::string manifestIdentifier_;
};
