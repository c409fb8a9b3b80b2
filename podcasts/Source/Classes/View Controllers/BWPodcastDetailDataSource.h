// BWPodcastDetailDataSource: the typed episode sections of one podcast's
// selected tab (0 unplayed, 1 feed, 2 saved; any other tab none), and the
// episode predicate of each section type, which the play queues share.
//
// Each reload (a change of tab, reloadData) builds new sections with new
// fetches at once; only the loaded sections report changes, as index paths
// in the current sections, to the delegate; a change from a section that is
// no longer current is logged and dropped. A uuid that names no podcast
// gives sections that list nothing. Main thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/objectgraph/FetchedResultsController.h"
#include "platform/objectgraph/Predicate.h"
#include "podcasts/Source/Classes/View Controllers/BWPodcastDetailEpisodeSection.h"

class BWPodcast;

class BWPodcastDetailDataSourceDelegate {
 public:
  virtual ~BWPodcastDetailDataSourceDelegate() = default;
  virtual void sectionWillChangeContent(BWPodcastDetailEpisodeSection& section) = 0;
  virtual void sectionDidChangeContent(BWPodcastDetailEpisodeSection& section) = 0;
  virtual void episodeSectionDidChangeObject(BWPodcastDetailEpisodeSection& section, const BWEpisode& episode,
                                             std::optional<plat::objectgraph::IndexPath> indexPath,
                                             plat::objectgraph::ResultsChangeType type,
                                             std::optional<plat::objectgraph::IndexPath> newIndexPath) = 0;
};

class BWPodcastDetailDataSource : public BWPodcastDetailEpisodeSectionDelegate,
                                  public std::enable_shared_from_this<BWPodcastDetailDataSource> {
 public:
  using SectionRef = std::shared_ptr<BWPodcastDetailEpisodeSection>;
  using Sections = std::vector<SectionRef>;
  static constexpr uint64_t kNotFound = 9223372036854775807ull;
  enum Tab : uint64_t { kTabUnplayed = 0, kTabFeed = 1, kTabSaved = 2 };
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

  explicit BWPodcastDetailDataSource(std::string podcastUuid) : podcastUuid_(std::move(podcastUuid)) {}

  const std::string& podcastUuid() const { return podcastUuid_; }
  std::shared_ptr<BWPodcastDetailDataSourceDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BWPodcastDetailDataSourceDelegate> d) { delegate_ = std::move(d); }
  uint64_t selectedTab() const { return tab_; }
  // Rebuilds the sections unless the tab is unchanged and sections exist.
  void setSelectedTab(uint64_t tab);
  // None before the first reload and for a tab past the last.
  const std::optional<Sections>& sections() const { return sections_; }
  void reloadData();
  Sections unplayedSections();
  Sections feedSections();
  Sections savedSections();
  SectionRef createSectionForDarkPlacard();
  SectionRef createSectionForLimitedUnplayed();
  SectionRef createSectionForOtherEpisodes();
  SectionRef createSectionForEmptyOverlay();
  SectionRef createSectionForPlayedToBeDeleted();
  SectionRef createSectionForFeed();
  SectionRef createSectionForSaved();
  SectionRef createSectionForFromVendora();
  // From the main-queue context; null when the uuid names none.
  BWPodcast podcast() const;
  uint64_t indexForSection(const BWPodcastDetailEpisodeSection* section) const;

  // The podcast's episode order; empty when no podcast has the uuid.
  static std::vector<plat::objectgraph::SortDescriptor> sortDescriptorsForPodcastUuid(const std::string& uuid);

  void sectionWillChangeContent(BWPodcastDetailEpisodeSection& section) override;
  void sectionDidChangeContent(BWPodcastDetailEpisodeSection& section) override;
  void episodeSectionDidChangeObject(BWPodcastDetailEpisodeSection& section, const BWEpisode& episode, uint64_t row,
                                     plat::objectgraph::ResultsChangeType type, uint64_t newRow) override;

  // Inside the podcast's context. Null for types without episodes.
  static plat::objectgraph::PredicateRef predicateForPodcast(const BWPodcast& podcast, uint64_t sectionType);
  // Type 1 on a podcast with an episode limit also plays the other episodes
  // of its unplayed tab; every other type plays what its section lists.
  static plat::objectgraph::PredicateRef predicateForPlayingPodcast(const BWPodcast& podcast, uint64_t sectionType);

 private:
  // A loaded section of this source: its delegate, fetched now.
  SectionRef loaded(SectionRef section);
  // A section that holds one row of its own (the dark placard, the empty
  // overlay) and never lists episodes: not loaded, no delegate.
  SectionRef rowOnlySection(uint64_t type);
  SectionRef typed(uint64_t type, std::optional<std::string> title);

  std::string podcastUuid_;
  std::weak_ptr<BWPodcastDetailDataSourceDelegate> delegate_;
  uint64_t tab_ = kTabUnplayed;
  std::optional<Sections> sections_;
};
