// BWPodcastManifest: the episodes of one podcast that one section of its
// detail list shows (BWPodcastDetailDataSource's playing predicate for the
// section type), in the podcast's play order, started at a given episode.
// It watches the podcast: a changed play order reorders the queue, with the
// current episode kept current. Its activity carries the section type under
// "BWPodcastManifestActivitySectionType" and is eligible for public indexing.
#pragma once

#include <memory>
#include <string>

#include "podcasts/Source/Classes/Support/BWPredicateManifest.h"

class BWPodcastManifest : public BWPredicateManifest {
 public:
  static constexpr const char* kSectionTypeKey = "BWPodcastManifestActivitySectionType";

  // None for an empty uuid or an episode without a podcast.
  static std::shared_ptr<BWPodcastManifest> create(const std::string& initialEpisodeUuid, uint64_t sectionType);
  static ManifestRef createManifestForActivity(const plat::activity::UserActivity& activity);

  const std::string& podcastUuid() const { return podcastUuid_; }
  uint64_t sectionType() const { return sectionType_; }

  ActivityRef activity() override;
  const Class& manifestClass() const override;
  static const Class& podcastClass();

 protected:
  void _propertyDidChange() override;

 private:
  BWPodcastManifest(const std::string& initialEpisodeUuid, PredicateRef predicate);
  std::string podcastUuid_;
  uint64_t sectionType_ = 0;
};
