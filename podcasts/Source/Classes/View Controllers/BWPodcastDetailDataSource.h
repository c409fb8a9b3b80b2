// BWPodcastDetailDataSource: the podcast detail list's data source. So far
// what the play queues need of it: the episode predicate of each section type
// and the predicate a queue started from a section plays.
#pragma once

#include <cstdint>

#include "platform/objectgraph/Predicate.h"

class BWPodcast;

class BWPodcastDetailDataSource {
 public:
  enum SectionType : uint64_t {
    kSectionUnplayedLimited = 1,
    kSectionUnplayedLimitedByDate = 2,
    kSectionOtherEpisodes = 3,
    kSectionPlayedToBeDeleted = 4,
    kSectionSaved = 5,
    kSectionFeed = 6,
    kSectionFromVendora = 7,
    kSectionEmptyOverlay = 8,
    kSectionUserEpisodes = 9,
    kSectionDarkPlacard = 10,
  };

  // Inside the podcast's context. Null for types without episodes.
  static plat::objectgraph::PredicateRef predicateForPodcast(const BWPodcast& podcast, uint64_t sectionType);
  // Type 1 on a podcast with an episode limit also plays the other episodes
  // of its unplayed tab; every other type plays what its section lists.
  static plat::objectgraph::PredicateRef predicateForPlayingPodcast(const BWPodcast& podcast, uint64_t sectionType);
};
