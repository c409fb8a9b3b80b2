// BWPodcastDetailEpisodeSection: one typed section of a podcast's episode
// list: a live fetch of the library's episodes (its own predicate and
// order) on the main-queue context, reporting only changes of what an
// episode row shows. The row-only sections (empty overlay, dark placard)
// are never loaded: their episodes are none. A failed fetch is logged and
// raised (BWLibraryException). Main thread.
//
// BWPodcastDetailLimittedEpisodeSection: the newest unplayed episodes kept
// by the podcast's episode limit, titled from that limit.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/objectgraph/FetchedResultsController.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"

class BWPodcastDetailEpisodeSection;

class BWPodcastDetailEpisodeSectionDelegate {
 public:
  static constexpr uint64_t kNoRow = ~uint64_t(0);
  virtual ~BWPodcastDetailEpisodeSectionDelegate() = default;
  virtual void sectionWillChangeContent(BWPodcastDetailEpisodeSection& section) = 0;
  virtual void sectionDidChangeContent(BWPodcastDetailEpisodeSection& section) = 0;
  // Rows are kNoRow where there is none.
  virtual void episodeSectionDidChangeObject(BWPodcastDetailEpisodeSection& section, const BWEpisode& episode,
                                             uint64_t row, plat::objectgraph::ResultsChangeType type,
                                             uint64_t newRow) = 0;
};

class BWPodcastDetailEpisodeSection : public plat::objectgraph::FetchedResultsControllerDelegate,
                                      public std::enable_shared_from_this<BWPodcastDetailEpisodeSection> {
 public:
  static constexpr uint64_t kNotFound = 9223372036854775807ull;
  using Sorts = std::vector<plat::objectgraph::SortDescriptor>;

  BWPodcastDetailEpisodeSection() = default;
  ~BWPodcastDetailEpisodeSection() override;
  BWPodcastDetailEpisodeSection(const BWPodcastDetailEpisodeSection&) = delete;
  BWPodcastDetailEpisodeSection& operator=(const BWPodcastDetailEpisodeSection&) = delete;

  // "Generic", "All Unplayed" ... ; "" for the types without one.
  static std::string descriptionForSectionType(uint64_t type);

  bool showTitleWithNoEpisodes() const { return showTitleWithNoEpisodes_; }
  void setShowTitleWithNoEpisodes(bool show) { showTitleWithNoEpisodes_ = show; }
  // None while the section has no episodes (unless shown anyway).
  virtual std::optional<std::string> title() const;
  void setTitle(std::optional<std::string> title) { title_ = std::move(title); }
  const plat::objectgraph::PredicateRef& predicate() const { return predicate_; }
  void setPredicate(plat::objectgraph::PredicateRef predicate) { predicate_ = std::move(predicate); }
  const Sorts& sortDescriptors() const { return sorts_; }
  void setSortDescriptors(Sorts sorts) { sorts_ = std::move(sorts); }
  uint64_t sectionType() const { return type_; }
  void setSectionType(uint64_t type) { type_ = type; }
  std::shared_ptr<BWPodcastDetailEpisodeSectionDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<BWPodcastDetailEpisodeSectionDelegate> d) { delegate_ = std::move(d); }
  const std::shared_ptr<plat::objectgraph::FetchedResultsController>& frc() const { return frc_; }

  void loadData() { initializeFrc(); }
  void initializeFrc();
  // None when never loaded.
  std::optional<std::vector<BWEpisode>> episodes() const;
  uint64_t episodeCount() const { return frc_ ? frc_->fetchedObjects().size() : 0; }
  BWEpisode episodeAtIndex(uint64_t index) const;
  uint64_t indexOfEpisode(const BWEpisode& episode) const;
  // "Section: <type description> (<count>)".
  std::string description() const;

  void controllerWillChangeContent(plat::objectgraph::FetchedResultsController&) override;
  void controllerDidChangeObject(plat::objectgraph::FetchedResultsController&, const plat::objectgraph::ObjectRef& object,
                                 std::optional<plat::objectgraph::IndexPath> indexPath,
                                 plat::objectgraph::ResultsChangeType type,
                                 std::optional<plat::objectgraph::IndexPath> newIndexPath) override;
  void controllerDidChangeContent(plat::objectgraph::FetchedResultsController&) override;

 protected:
  const std::optional<std::string>& storedTitle() const { return title_; }

 private:
  bool showTitleWithNoEpisodes_ = false;
  std::optional<std::string> title_;
  plat::objectgraph::PredicateRef predicate_;
  Sorts sorts_;
  uint64_t type_ = 0;
  std::weak_ptr<BWPodcastDetailEpisodeSectionDelegate> delegate_;
  std::shared_ptr<plat::objectgraph::FetchedResultsController> frc_;
};

class BWPodcastDetailLimittedEpisodeSection : public BWPodcastDetailEpisodeSection {
 public:
  int64_t episodeLimitResolvedValue() const { return limit_; }
  void setEpisodeLimitResolvedValue(int64_t limit) { limit_ = limit; }
  std::optional<std::string> title() const override;

 private:
  int64_t limit_ = 0;
};
