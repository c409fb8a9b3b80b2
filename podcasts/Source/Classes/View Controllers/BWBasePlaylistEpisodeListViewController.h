// BWBasePlaylistEpisodeListViewController: a station's episodes in the
// station's own order (or one per-podcast settings object's, settingsUuid).
//
// - The rows are an ordered set of episode uuids read from the station; the
//   fetched episodes of the base are only a change signal. Each read moves
//   the table from the old order to the new one in one batch: the rows that
//   left deleted, those that came inserted, the displaced ones moved; when
//   the order changed and the list is longer than 1.5 times the visible
//   cells, the batch holds the section's reload alone (rows inserted or
//   deleted beside a reload of their own section make an invalid batch).
// - A user's reorder writes the station's order and container order 2
//   ("Manual") as a user-driven change: its own library change reads
//   nothing and touches no row.
// - Delete removes the episode from the station (remembered as deleted);
//   the row goes when the change comes back. A mirrored desktop smart
//   playlist offers no delete.
// - Marking played regenerates the station on the private context and
//   reads the rows again; saving marks only section 0's rows.
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "podcasts/Source/Classes/View Controllers/BWEpisodeListViewController.h"

class BWBasePlaylistEpisodeListViewController : public BWEpisodeListViewController {
  PLAT_UI_CLASS(BWBasePlaylistEpisodeListViewController)
 public:
  // Uuids in order with constant-time position look-ups.
  class OrderedUuids {
   public:
    OrderedUuids() = default;
    explicit OrderedUuids(std::vector<std::string> uuids);
    size_t size() const { return list_.size(); }
    bool empty() const { return list_.empty(); }
    const std::string& operator[](size_t i) const { return list_[i]; }
    const std::vector<std::string>& list() const { return list_; }
    // kNotFound when absent.
    int64_t indexOf(const std::string& uuid) const;
    bool contains(const std::string& uuid) const { return index_.count(uuid) != 0; }
    // An uuid already held keeps its first place.
    void append(const std::string& uuid);
    void insert(const std::string& uuid, size_t at);
    void removeAt(size_t at);
    friend bool operator==(const OrderedUuids& a, const OrderedUuids& b) { return a.list_ == b.list_; }

   private:
    void reindexFrom(size_t at);
    std::vector<std::string> list_;
    std::unordered_map<std::string, size_t> index_;
  };

  explicit BWBasePlaylistEpisodeListViewController(plat::objectgraph::PredicateRef predicate);
  // The episodes of the station: artwork in cells, the station's title,
  // editable unless it mirrors a desktop playlist.
  static std::shared_ptr<BWBasePlaylistEpisodeListViewController> makeWithPlaylist(const std::string& playlistUuid);
  static plat::objectgraph::PredicateRef predicateForPlaylistUuid(const std::string& playlistUuid);

  const std::string& playlistUuid() const { return playlistUuid_; }
  virtual void setPlaylistUuid(const std::string& uuid);
  const std::optional<std::string>& settingsUuid() const { return settingsUuid_; }
  void setSettingsUuid(const std::optional<std::string>& uuid);
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }

  std::vector<std::string> items() const { return items_.list(); }
  int64_t indexOfUuid(const std::string& uuid) const { return items_.indexOf(uuid); }
  virtual void reloadData() { _loadItems(); }
  std::string metricsName() const { return "Playlist"; }

  // The batch that brings `table`'s section from `original` (none: a first
  // load) to `episodes`; the caller wraps it in begin and end updates.
  static void updateTableWithEpisodes(plat::ui::TableView& table, const OrderedUuids& episodes,
                                      const OrderedUuids* original, bool animated, int64_t section);

  // Rows.
  BWResultsObject objectAtIndexPath(const IndexPath& path) const override;
  std::optional<IndexPath> indexPathForObject(const BWResultsObject& object) const override;
  int64_t numberOfSections(plat::ui::TableView&) override { return 1; }
  int64_t numberOfRows(plat::ui::TableView&, int64_t section) override {
    return section == 0 ? int64_t(items_.size()) : 0;
  }
  bool hasItems() override { return !items_.empty(); }

  // Behaviour.
  void playEpisodeAtIndexPath(const IndexPath& path) override;
  std::optional<plat::ui::TableViewCellEditingStyle> editingStyleForRow(plat::ui::TableView&,
                                                                        const IndexPath&) override;
  void commitEditing(plat::ui::TableView&, plat::ui::TableViewCellEditingStyle style, const IndexPath& path) override;
  void moveRow(plat::ui::TableView&, const IndexPath& from, const IndexPath& to) override;
  void removeSelectedItems() override;
  void markSelectedItems(bool played) override;
  void markSelectedItemsAsSaved(bool saved) override;
  void markEpisodesAtIndexPaths(const std::vector<IndexPath>& paths, bool saved);
  plat::ui::ViewRef viewForHeader(plat::ui::TableView& table, int64_t section) override;

  // Library changes: the rows are read again, never replayed.
  void controllerWillChangeContent(BWResultsController& controller) override;
  void controllerDidChangeObject(BWResultsController& controller, const BWResultsObject& object,
                                 std::optional<BWIndexPath> indexPath, BWResultsChangeType type,
                                 std::optional<BWIndexPath> newIndexPath) override;
  void controllerDidChangeContent(BWResultsController& controller) override;
  std::shared_ptr<BWGraphstoreResultsController> frc() override { return nullptr; }
  void refetchWithPredicate(plat::objectgraph::PredicateRef, Sorts, bool) override {}
  void updateTableAnimated(bool) override {}

  void describeTable(const plat::ui::TableView& table, plat::Value::Dict& out) const override;

 protected:
  void _loadItems();
  // Regenerates the station on the private context, then reads the rows.
  void regenerateAndReload();

 private:
  void watchSource();
  void refetchSignal();

  OrderedUuids items_;
  std::string playlistUuid_;
  std::optional<std::string> settingsUuid_;
  bool editable_ = false;
  // No list read yet: the first read inserts every row.
  bool loaded_ = false;
};
