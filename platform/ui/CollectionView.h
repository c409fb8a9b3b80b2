// plat::ui::CollectionView: a scroll view of items in sections, placed by
// its layout (CollectionViewLayout).
//
// Each layout pass prepares the layout when invalid (a bounds change it
// wants, an invalidation, a new batch), takes its content size, and shows a
// cell for each item and a view for each supplementary element whose
// attributes lie in the visible rectangle; elements leaving it go back
// under their reuse identifiers. Supplementary attributes are asked of the
// layout every time, none is cached here. Cells come from the data source,
// which dequeues them (a view put away under the identifier, else one of
// the registered factory).
//
// Batch updates follow BatchUpdate's rules, the tables' own. The old counts
// are the ones the view holds when performBatchUpdates begins, before its
// block runs, so the block may swap the data source's snapshot; the new
// counts are read after it. Kept cells move to their new frames, animated
// unless animations are off (ViewAnimation::performWithoutAnimation); the
// completion runs once they arrive (finished false after an invalid batch,
// which reloads where it does not abort). A new layout is switched to at
// once or animated, with a completion; the offset to rest at is the new
// layout's target, which the delegate's may replace.
//
// Selection by index path (single, or multiple), focus by index path
// (canFocusItem, the delegate's preferred path, else the one that last had
// focus when remembersLastFocusedIndexPath), the focused item scrolled into
// view. A cell's own pan recogniser is installed on the collection view
// (addCellPanGestureRecognizer), so it sees drags anywhere; while one is
// installed, a pan more across than along does not scroll. Main thread.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "platform/ui/BatchUpdate.h"
#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/CollectionViewLayout.h"
#include "platform/ui/ScrollView.h"

namespace plat::ui {

class CollectionView;
class PanGestureRecognizer;

enum class CollectionViewScrollPosition { kNone, kTop, kCenteredVertically, kBottom };

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual int64_t numberOfSections(CollectionView&) { return 1; }
  virtual int64_t numberOfItems(CollectionView&, int64_t section) = 0;
  virtual std::shared_ptr<CollectionViewCell> cellForItem(CollectionView&, const IndexPath&) = 0;
  virtual std::shared_ptr<CollectionReusableView> viewForSupplementaryElement(CollectionView&,
                                                                              const std::string& /*kind*/,
                                                                              const IndexPath&) {
    return nullptr;
  }
};

// Each std::optional answer left empty means the delegate does not answer.
class CollectionViewDelegate : public ScrollViewDelegate {
 public:
  virtual std::optional<bool> shouldSelectItem(CollectionView&, const IndexPath&) { return std::nullopt; }
  virtual void didSelectItem(CollectionView&, const IndexPath&) {}
  virtual void didDeselectItem(CollectionView&, const IndexPath&) {}
  virtual void willDisplayCell(CollectionView&, CollectionViewCell&, const IndexPath&) {}
  virtual void didEndDisplayingCell(CollectionView&, CollectionViewCell&, const IndexPath&) {}
  virtual void willDisplaySupplementaryView(CollectionView&, CollectionReusableView&, const std::string& /*kind*/,
                                            const IndexPath&) {}
  virtual std::optional<bool> canFocusItem(CollectionView&, const IndexPath&) { return std::nullopt; }
  virtual std::optional<IndexPath> indexPathForPreferredFocusedView(CollectionView&) { return std::nullopt; }
  virtual std::optional<image::Point> targetContentOffsetForProposedContentOffset(CollectionView&,
                                                                                  image::Point /*proposed*/) {
    return std::nullopt;
  }
};

class CollectionView : public ScrollView {
  PLAT_UI_CLASS(CollectionView)
 public:
  using CellFactory = std::function<std::shared_ptr<CollectionViewCell>()>;
  using SupplementaryFactory = std::function<std::shared_ptr<CollectionReusableView>()>;
  static constexpr double kBatchAnimationDuration = 0.3;

  CollectionView(image::Rect frame, std::shared_ptr<CollectionViewLayout> layout);
  ~CollectionView() override;

  CollectionViewDataSource* dataSource() const { return dataSource_; }
  void setDataSource(CollectionViewDataSource* source);
  CollectionViewDelegate* collectionDelegate() const { return collectionDelegate_; }
  void setCollectionDelegate(CollectionViewDelegate* delegate);

  const std::shared_ptr<CollectionViewLayout>& collectionViewLayout() const { return layout_; }
  void setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout, bool animated = false,
                               std::function<void(bool)> completion = {});

  // Reuse.
  void registerCell(const std::string& identifier, CellFactory factory);
  void registerSupplementaryView(const std::string& kind, const std::string& identifier, SupplementaryFactory factory);
  std::shared_ptr<CollectionViewCell> dequeueReusableCell(const std::string& identifier, const IndexPath& indexPath);
  std::shared_ptr<CollectionReusableView> dequeueReusableSupplementaryView(const std::string& kind,
                                                                           const std::string& identifier,
                                                                           const IndexPath& indexPath);

  // The data.
  void reloadData();
  int64_t numberOfSections();
  int64_t numberOfItems(int64_t section);
  LayoutAttributesRef layoutAttributesForItem(const IndexPath& indexPath);
  LayoutAttributesRef layoutAttributesForSupplementaryElement(const std::string& kind, const IndexPath& indexPath);
  std::optional<IndexPath> indexPathForCell(const CollectionViewCell& cell) const;
  std::optional<IndexPath> indexPathForItemAtPoint(image::Point point);
  std::vector<IndexPath> indexPathsForVisibleItems();
  std::vector<std::shared_ptr<CollectionViewCell>> visibleCells();
  // The cell of a visible item, else none.
  std::shared_ptr<CollectionViewCell> cellForItem(const IndexPath& indexPath);
  std::shared_ptr<CollectionReusableView> supplementaryView(const std::string& kind, const IndexPath& indexPath);
  std::vector<std::shared_ptr<CollectionReusableView>> visibleSupplementaryViews(const std::string& kind);
  void scrollToItem(const IndexPath& indexPath, CollectionViewScrollPosition position, bool animated);

  // Batch updates.
  void performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion = {});
  void insertItems(const std::vector<IndexPath>& paths);
  void deleteItems(const std::vector<IndexPath>& paths);
  void reloadItems(const std::vector<IndexPath>& paths);
  void moveItem(const IndexPath& from, const IndexPath& to);
  void insertSections(const std::vector<int64_t>& sections);
  void deleteSections(const std::vector<int64_t>& sections);
  void reloadSections(const std::vector<int64_t>& sections);
  void moveSection(int64_t from, int64_t to);
  bool isPerformingBatchUpdates() const { return updateDepth_ > 0; }
  // The last batch applied (or refused), as the dump shows it.
  ValueRef lastBatchDescription() const { return lastBatch_; }

  // Selection.
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool on) { allowsSelection_ = on; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  virtual void setAllowsMultipleSelection(bool on) { allowsMultipleSelection_ = on; }
  std::vector<IndexPath> indexPathsForSelectedItems() const { return {selected_.begin(), selected_.end()}; }
  void selectItem(const IndexPath& indexPath, bool animated, CollectionViewScrollPosition position);
  void deselectItem(const IndexPath& indexPath, bool animated);
  // A user's choice of the item (a tap, Select): asks and tells the delegate.
  void userSelectedItem(const IndexPath& indexPath);

  // Focus.
  bool canFocusItem(const IndexPath& indexPath);
  bool remembersLastFocusedIndexPath() const { return remembersFocus_; }
  void setRemembersLastFocusedIndexPath(bool on) { remembersFocus_ = on; }
  std::optional<IndexPath> lastFocusedIndexPath() const { return lastFocused_; }
  std::vector<std::shared_ptr<Responder>> preferredFocusEnvironments() override;
  void didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) override;

  // A cell's pan recogniser, installed on the collection view.
  void addCellPanGestureRecognizer(const std::shared_ptr<PanGestureRecognizer>& recognizer);
  void removeCellPanGestureRecognizer(const PanGestureRecognizer* recognizer);
  size_t cellPanGestureRecognizerCount() const { return cellPans_.size(); }

  void layoutSubviews() override;
  void describe(Value::Dict& out) const override;

 protected:
  bool shouldBeginScrolling(image::Point translation) override;

 private:
  using SupplementaryKey = std::pair<std::string, IndexPath>;

  void ensureData();
  std::vector<int64_t> readCounts();
  bool itemExists(const IndexPath& ip) const;
  void layoutElements();
  void placeElements();
  void recycleCell(const IndexPath& ip, const std::shared_ptr<CollectionViewCell>& cell);
  void recycleSupplementary(const std::shared_ptr<CollectionReusableView>& view);
  void recycleAll();
  void applyCellState(CollectionViewCell& cell, const IndexPath& ip);
  void record(BatchUpdate::Change change);
  void commit(std::vector<BatchUpdate::Change> changes, std::vector<std::function<void(bool)>> completions);
  void runCompletions(std::vector<std::function<void(bool)>> completions, bool finished);
  // Moves the cells kept from before to their new frames, animated or not.
  void settleFrames(const std::map<const View*, image::Rect>& before, bool animate,
                    std::vector<std::function<void(bool)>> completions);

  std::shared_ptr<CollectionViewLayout> layout_;
  CollectionViewDataSource* dataSource_ = nullptr;
  CollectionViewDelegate* collectionDelegate_ = nullptr;

  std::map<std::string, CellFactory> cellFactories_;
  std::map<std::pair<std::string, std::string>, SupplementaryFactory> supplementaryFactories_;
  std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> cellPool_;
  std::map<std::pair<std::string, std::string>, std::vector<std::shared_ptr<CollectionReusableView>>>
      supplementaryPool_;

  bool loaded_ = false;
  std::vector<int64_t> counts_;
  std::map<IndexPath, std::shared_ptr<CollectionViewCell>> shown_;
  std::map<SupplementaryKey, std::shared_ptr<CollectionReusableView>> shownSupplementary_;
  image::Rect laidBounds_;

  int updateDepth_ = 0;
  std::vector<BatchUpdate::Change> pending_;
  std::vector<std::function<void(bool)>> completions_;
  ValueRef lastBatch_;

  std::set<IndexPath> selected_;
  bool allowsSelection_ = true, allowsMultipleSelection_ = false;
  bool remembersFocus_ = false;
  std::optional<IndexPath> lastFocused_;
  std::vector<std::shared_ptr<PanGestureRecognizer>> cellPans_;
};

}  // namespace plat::ui
