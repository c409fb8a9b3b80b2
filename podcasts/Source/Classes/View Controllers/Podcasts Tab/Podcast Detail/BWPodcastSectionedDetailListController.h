// BWPodcastSectionedDetailListController: one podcast's episodes on its
// unplayed, feed or saved tab: table section i is the data source's section
// i (BWPodcastDetailDataSource), the empty-overlay section one message row
// while the unplayed tab holds only played episodes to be deleted. Each
// section's changes are replayed row by row (inserts and deletes faded,
// moves unanimated, updates of visible rows only); at a section's end its
// header takes its new title and the row-only sections are reloaded.
// A chosen episode plays in a queue of its section's type
// (BWPodcastManifest). The results-controller paths of the base do nothing
// here. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "podcasts/Source/Classes/View Controllers/BWEpisodeListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWPodcastDetailDataSource.h"

class BWPodcastSectionedDetailListController : public BWEpisodeListViewController {
  PLAT_UI_CLASS(BWPodcastSectionedDetailListController)
 public:
  static constexpr const char* kEmptySectionCellIdentifier = "EmptySectionCell";
  // The list-state update after a section emptied waits this long.
  static constexpr double kEmptyStateDelay = 0.5;
  using SectionRef = BWPodcastDetailDataSource::SectionRef;

  explicit BWPodcastSectionedDetailListController(std::string podcastUuid);
  ~BWPodcastSectionedDetailListController() override;

  const std::string& podcastUUID() const { return podcastUuid_; }
  const std::shared_ptr<BWPodcastDetailDataSource>& dataSource() const { return dataSource_; }
  uint64_t selectedTab() const { return dataSource_->selectedTab(); }
  void switchToTab(uint64_t tab);
  void reloadData();
  BWPodcastDetailDataSource::Sections sections() const {
    return dataSource_->sections().value_or(BWPodcastDetailDataSource::Sections{});
  }
  void playEpisodeAtIndexPath(const IndexPath& path) override;

  // Look-ups (the not-found index where absent).
  BWResultsObject objectAtIndexPath(const IndexPath& path) const override;
  std::vector<IndexPath> indexPathsForEpisode(const BWEpisode& episode) const;
  std::optional<IndexPath> indexPathForObject(const BWResultsObject& object) const override;
  SectionRef sectionForIndex(int64_t index) const;
  SectionRef sectionForType(uint64_t type) const;
  uint64_t indexForSection(const BWPodcastDetailEpisodeSection* section) const;
  uint64_t sectionIndexForType(uint64_t type) const;
  uint64_t sectionTypeForIndex(int64_t index) const;
  uint64_t sectionTypeForIndexPath(const IndexPath& path) const { return sectionTypeForIndex(path.section); }

  // State questions.
  bool hasItems() override;
  bool hasUnplayedEpisodes() const;
  bool hasEpisodesToBeDeleted() const;
  bool hasOnlyToBeDeletedItems() const { return hasEpisodesToBeDeleted() && !hasUnplayedEpisodes(); }
  virtual bool hasEmptySection() const;
  bool hasEpisodesInTheFeed() const;
  virtual std::string messageForEmptySection() const;
  std::shared_ptr<plat::ui::TableViewCell> createEmptySectionCell();

  // Table content.
  int64_t numberOfSections(plat::ui::TableView&) override;
  int64_t numberOfRows(plat::ui::TableView&, int64_t section) override;
  std::optional<std::string> titleForSection(int64_t section) override;
  bool canEditRow(plat::ui::TableView& table, const IndexPath& path) override;
  std::string reuseIdentifierForRow(const IndexPath& path) override;
  std::shared_ptr<plat::ui::TableViewCell> newCellInstanceWithReuseIdentifier(const std::string& identifier) override;
  void configureCell(plat::ui::TableViewCell& cell, const BWResultsObject& object, const IndexPath& path) override;
  // The dump names the tab and each section's type.
  void describeTable(const plat::ui::TableView& table, plat::Value::Dict& out) const override;

  // The results-controller paths of the base are not used.
  std::shared_ptr<BWGraphstoreResultsController> frc() override { return nullptr; }
  void refetchWithPredicate(plat::objectgraph::PredicateRef, Sorts, bool) override {}
  void updateTableAnimated(bool) override {}

  // The data source's changes.
  void sectionWillChangeContent(BWPodcastDetailEpisodeSection& section);
  void episodeSectionDidChangeObject(BWPodcastDetailEpisodeSection& section, const BWEpisode& episode,
                                     std::optional<plat::objectgraph::IndexPath> indexPath,
                                     plat::objectgraph::ResultsChangeType type,
                                     std::optional<plat::objectgraph::IndexPath> newIndexPath);
  void sectionDidChangeContent(BWPodcastDetailEpisodeSection& section);
  void reloadSectionHeaderForSection(BWPodcastDetailEpisodeSection& section);

 private:
  class Forwarder;
  void reloadPlaceholderSection(uint64_t type);

  std::string podcastUuid_;
  std::shared_ptr<BWPodcastDetailDataSource> dataSource_;
  std::shared_ptr<Forwarder> forwarder_;
};
