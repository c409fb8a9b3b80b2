/*
 * Shows the cells and supplementary views that a layout places in the visible bounds, and keeps
 * them in step with a data source. ensureData() reads the counts once; layoutElements() prepares
 * the layout, and placeElements() matches the shown maps to its attributes, taking views out of
 * use into reuse pools. Edits gather in performBatchUpdates() and go through commit(), which moves
 * cells, selection and remembered focus to their new paths before laying out and animating.
 * Counts, shown maps and layout have to agree, so data is loaded before the layout is prepared.
 */
#include "platform/ui/CollectionView.h"

#include <algorithm>
#include <cmath>

#include "platform/syslog/Syslog.h"
#include "platform/ui/Animation.h"
#include "platform/ui/FocusUpdateContext.h"
#include "platform/ui/Layer.h"
#include "platform/ui/PanGestureRecognizer.h"
#include "platform/ui/UIClock.h"
#include "platform/ui/ViewAnimation.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(CollectionView, "ScrollView");

namespace {

ValueRef pathValue(const IndexPath& ip) { return Value::array({Value::int64(ip.section), Value::int64(ip.row)}); }

ValueRef rectValue(const image::Rect& r) {
  return Value::array({Value::float64(r.origin.x), Value::float64(r.origin.y), Value::float64(r.size.width),
                       Value::float64(r.size.height)});
}

// Passes a layout pass may take for cells measuring themselves.
constexpr int kMeasurePasses = 4;

}  // namespace

// Nothing is loaded yet, so setting the layout here merely marks the view for layout and does not
// ask a data source.
CollectionView::CollectionView(image::Rect frame, std::shared_ptr<CollectionViewLayout> layout) : ScrollView(frame) {
  setAlwaysBounceVertical(true);
  setCollectionViewLayout(std::move(layout));
}

// The layout and the views are shared and may outlive this object, while their pointers back to it
// are plain ones, so they are cleared here. Pooled views had theirs cleared when they were
// recycled.
CollectionView::~CollectionView() {
  if (layout_) layout_->collectionView_ = nullptr;
  for (auto& [ip, cell] : shown_) cell->setCollectionView(nullptr);
  for (auto& [key, view] : shownSupplementary_) view->setCollectionView(nullptr);
}

void CollectionView::setDataSource(CollectionViewDataSource* source) {
  dataSource_ = source;
  reloadData();
}

void CollectionView::setCollectionDelegate(CollectionViewDelegate* delegate) {
  collectionDelegate_ = delegate;
  // The same object serves as the scroll view's delegate. The layout is invalidated so that
  // nothing it worked out under the previous delegate stays in use.
  setDelegate(delegate);
  if (layout_) layout_->invalidateLayout();
}

void CollectionView::registerCell(const std::string& id, CellFactory factory) {
  cellFactories_[id] = std::move(factory);
}

void CollectionView::registerSupplementaryView(const std::string& kind, const std::string& id,
                                               SupplementaryFactory factory) {
  supplementaryFactories_[{kind, id}] = std::move(factory);
}

// Takes the cell pooled last, or makes one with the factory registered for the identifier.
// prepareForReuse() runs on pooled cells and not on new ones. The result is null when the pool is
// empty and there is no factory, or when the factory gives nothing.
std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCell(const std::string& id, const IndexPath&) {
  auto& pool = cellPool_[id];
  if (!pool.empty()) {
    auto cell = std::move(pool.back());
    pool.pop_back();
    cell->prepareForReuse();
    return cell;
  }
  auto f = cellFactories_.find(id);
  if (f == cellFactories_.end() || !f->second) return nullptr;
  auto cell = f->second();
  if (cell) cell->setReuseIdentifier(id);
  return cell;
}

std::shared_ptr<CollectionReusableView> CollectionView::dequeueReusableSupplementaryView(const std::string& kind,
                                                                                         const std::string& id,
                                                                                         const IndexPath&) {
  // Pools are keyed by kind and identifier together, so a header and a footer sharing an
  // identifier do not mix.
  auto& pool = supplementaryPool_[{kind, id}];
  if (!pool.empty()) {
    auto v = std::move(pool.back());
    pool.pop_back();
    v->prepareForReuse();
    return v;
  }
  auto f = supplementaryFactories_.find({kind, id});
  if (f == supplementaryFactories_.end() || !f->second) return nullptr;
  auto v = f->second();
  if (v) v->setReuseIdentifier(id);
  return v;
}

// ---- Data ----

std::vector<int64_t> CollectionView::readCounts() {
  std::vector<int64_t> counts;
  if (!dataSource_) return counts;
  // Negative answers count as 0, which keeps the vector sizes here and in BatchUpdate::plan()
  // valid.
  const int64_t sections = std::max<int64_t>(0, dataSource_->numberOfSections(*this));
  counts.resize(size_t(sections));
  for (int64_t s = 0; s < sections; ++s) counts[size_t(s)] = std::max<int64_t>(0, dataSource_->numberOfItems(*this, s));
  return counts;
}

void CollectionView::ensureData() {
  if (loaded_) return;
  // Set before the source is asked: a source that calls numberOfSections() while answering would
  // otherwise come back here without end.
  loaded_ = true;
  counts_ = readCounts();
}

// Recycles the shown views, reads the counts again and invalidates the whole layout; new cells
// come with the next layout pass. Selection is kept by path, not by item: a selected row 2 stays
// selected as long as its section still has 3 rows, whatever it now shows.
void CollectionView::reloadData() {
  recycleAll();
  loaded_ = false;
  std::set<IndexPath> kept;
  ensureData();
  for (const IndexPath& ip : selected_)
    if (itemExists(ip)) kept.insert(ip);
  selected_ = std::move(kept);
  if (layout_) {
    auto c = CollectionViewLayoutInvalidationContext::everything();
    layout_->invalidateLayoutWithContext(c);
  }
  setNeedsLayout();
}

int64_t CollectionView::numberOfSections() {
  ensureData();
  return int64_t(counts_.size());
}

int64_t CollectionView::numberOfItems(int64_t section) {
  ensureData();
  return section >= 0 && section < int64_t(counts_.size()) ? counts_[size_t(section)] : 0;
}

// Reads the counts as they stand and does not load them, so callers run ensureData() first.
bool CollectionView::itemExists(const IndexPath& ip) const {
  return ip.section >= 0 && ip.section < int64_t(counts_.size()) && ip.row >= 0 && ip.row < counts_[size_t(ip.section)];
}

LayoutAttributesRef CollectionView::layoutAttributesForItem(const IndexPath& ip) {
  if (!layout_) return nullptr;
  ensureData();
  // The counts are loaded before the layout prepares, since a layout may ask this view for them.
  layout_->prepareIfNeeded();
  return layout_->layoutAttributesForItem(ip);
}

LayoutAttributesRef CollectionView::layoutAttributesForSupplementaryElement(const std::string& kind,
                                                                            const IndexPath& ip) {
  if (!layout_) return nullptr;
  ensureData();
  layout_->prepareIfNeeded();
  return layout_->layoutAttributesForSupplementaryView(kind, ip);
}

std::optional<IndexPath> CollectionView::indexPathForCell(const CollectionViewCell& cell) const {
  for (const auto& [ip, c] : shown_)
    if (c.get() == &cell) return ip;
  return std::nullopt;
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(image::Point p) {
  if (!layout_) return std::nullopt;
  ensureData();
  layout_->prepareIfNeeded();
  // The 1 by 1 query may also touch a neighbour, so the point is tested against each frame. The
  // far edges are excluded: with cells spanning 0 to 100 and 100 to 200, x = 100 belongs to the
  // second.
  for (const auto& a : layout_->layoutAttributesForElementsInRect(image::makeRect(p.x, p.y, 1, 1))) {
    if (a->category != CollectionElementCategory::kCell) continue;
    const auto& f = a->frame;
    if (p.x >= f.origin.x && p.x < f.origin.x + f.size.width && p.y >= f.origin.y && p.y < f.origin.y + f.size.height)
      return a->indexPath;
  }
  return std::nullopt;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() {
  // Pending layout is done first, so that the shown cells match the current bounds.
  layoutIfNeeded();
  std::vector<IndexPath> out;
  for (const auto& [ip, c] : shown_) out.push_back(ip);
  return out;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() {
  layoutIfNeeded();
  std::vector<std::shared_ptr<CollectionViewCell>> out;
  for (const auto& [ip, c] : shown_) out.push_back(c);
  return out;
}

std::shared_ptr<CollectionViewCell> CollectionView::cellForItem(const IndexPath& ip) {
  // Unlike visibleCells(), this runs no layout, so it can be called in the middle of one; an item
  // without a cell on screen gives null.
  auto it = shown_.find(ip);
  return it == shown_.end() ? nullptr : it->second;
}

std::shared_ptr<CollectionReusableView> CollectionView::supplementaryView(const std::string& kind,
                                                                          const IndexPath& ip) {
  auto it = shownSupplementary_.find({kind, ip});
  return it == shownSupplementary_.end() ? nullptr : it->second;
}

std::vector<std::shared_ptr<CollectionReusableView>> CollectionView::visibleSupplementaryViews(
    const std::string& kind) {
  layoutIfNeeded();
  std::vector<std::shared_ptr<CollectionReusableView>> out;
  for (const auto& [key, v] : shownSupplementary_)
    if (key.first == kind) out.push_back(v);
  return out;
}

void CollectionView::scrollToItem(const IndexPath& ip, CollectionViewScrollPosition position, bool animated) {
  auto a = layoutAttributesForItem(ip);
  if (!a) return;
  const image::Rect r = a->frame;
  if (position == CollectionViewScrollPosition::kNone) {
    scrollRectToVisible(r, animated);
    return;
  }
  const double h = bounds().size.height;
  // The top position is the starting value. For an item at 1000 that is 100 high in a view 400
  // high, centred gives 1000 + 50 - 200 = 850 and bottom gives 1000 + 100 - 400 = 700.
  double y = r.origin.y;
  if (position == CollectionViewScrollPosition::kCenteredVertically) y = r.origin.y + r.size.height / 2 - h / 2;
  if (position == CollectionViewScrollPosition::kBottom) y = r.origin.y + r.size.height - h;
  const image::Point lo = minimumContentOffset(), hi = maximumContentOffset();
  // std::clamp needs its low bound not above the high one, which the inner max ensures even if the
  // maximum offset is below the minimum.
  setContentOffset({contentOffset().x, std::clamp(y, lo.y, std::max(lo.y, hi.y))}, animated);
}

// ---- Layout ----

void CollectionView::setCollectionViewLayout(std::shared_ptr<CollectionViewLayout> layout, bool animated,
                                             std::function<void(bool)> completion) {
  // Nothing changes for the same layout, but a completion still runs, with true.
  if (layout_ == layout) {
    runCompletions({std::move(completion)}, true);
    return;
  }
  std::map<const View*, image::Rect> before;
  for (auto& [ip, cell] : shown_) before[cell.get()] = cell->frame();
  // The old layout may live on elsewhere and must no longer point at this view.
  if (layout_) layout_->collectionView_ = nullptr;
  layout_ = std::move(layout);
  if (!layout_) return;
  layout_->collectionView_ = this;
  layout_->invalidateLayout();
  // With no data loaded and nobody waiting, the work is left to the next layout pass. A completion
  // forces it now, so that there is a finished change to report.
  if (!loaded_ && !completion) {
    setNeedsLayout();
    return;
  }
  ensureData();
  layout_->prepareIfNeeded();
  const image::Size size = layout_->collectionViewContentSize();
  if (size != contentSize()) setContentSize(size);
  // The layout adjusts the current offset first, then the delegate may replace the result. The
  // clamp comes last, so neither can put the view outside the scroll range, which is read after
  // the new content size is set.
  image::Point target = layout_->targetContentOffsetForProposedContentOffset(contentOffset());
  if (collectionDelegate_)
    if (auto t = collectionDelegate_->targetContentOffsetForProposedContentOffset(*this, target)) target = *t;
  const image::Point lo = minimumContentOffset(), hi = maximumContentOffset();
  target = {std::clamp(target.x, lo.x, std::max(lo.x, hi.x)), std::clamp(target.y, lo.y, std::max(lo.y, hi.y))};
  // A scroll still running could move the view away from the new offset.
  stopScrolling();
  setContentOffset(target);
  // Records the bounds after the offset change, so the next pass does not take that change for a
  // new one and invalidate the layout again.
  laidBounds_ = bounds();
  placeElements();
  settleFrames(before, animated, {std::move(completion)});
}

void CollectionView::layoutSubviews() {
  ScrollView::layoutSubviews();
  if (!layout_) return;
  ensureData();
  layoutElements();
}

void CollectionView::layoutElements() {
  // Scrolling changes the bounds origin, so this is reached on scrolls as well as on resizes; the
  // layout decides whether either matters to it.
  if (bounds() != laidBounds_) {
    if (layout_->shouldInvalidateLayoutForBoundsChange(bounds()))
      layout_->invalidateLayoutWithContext(layout_->invalidationContextForBoundsChange(bounds()));
    laidBounds_ = bounds();
  }
  // Placing a new cell can report a size other than the layout's guess, which may make the layout
  // prepare again. The loop repeats until it has settled; the limit ends it for cells that keep
  // changing their size, and what is then left waits for a later pass.
  for (int pass = 0; pass < kMeasurePasses; ++pass) {
    layout_->prepareIfNeeded();
    const image::Size size = layout_->collectionViewContentSize();
    if (size != contentSize()) setContentSize(size);
    placeElements();
    if (!layout_->needsPrepare()) break;
  }
}

// Brings the shown maps in line with the layout's attributes for the visible bounds. Needs a
// prepared layout and loaded counts. Views that fall outside go first, then the remaining ones are
// placed and missing ones are requested.
void CollectionView::placeElements() {
  const image::Rect visible = bounds();
  const auto attributes = layout_->layoutAttributesForElementsInRect(visible);
  std::set<IndexPath> items;
  std::set<SupplementaryKey> supplementary;
  for (const auto& a : attributes) {
    if (a->category == CollectionElementCategory::kCell) {
      // A layout may still answer for an item the counts no longer have; no cell is requested for
      // it.
      if (itemExists(a->indexPath)) items.insert(a->indexPath);
    } else {
      supplementary.insert({a->elementKind, a->indexPath});
    }
  }
  for (auto it = shown_.begin(); it != shown_.end();) {
    if (items.count(it->first)) {
      ++it;
      continue;
    }
    // The copies keep the cell and its path alive past the erase. The entry goes before
    // recycleCell() calls the delegate, which then no longer finds the cell under that path.
    // Recycling ahead of the second loop lets cells that scrolled out serve the ones coming in.
    auto cell = it->second;
    const IndexPath ip = it->first;
    it = shown_.erase(it);
    recycleCell(ip, cell);
  }
  for (auto it = shownSupplementary_.begin(); it != shownSupplementary_.end();) {
    if (supplementary.count(it->first)) {
      ++it;
      continue;
    }
    auto v = it->second;
    it = shownSupplementary_.erase(it);
    recycleSupplementary(v);
  }
  for (const auto& a : attributes) {
    if (a->category == CollectionElementCategory::kCell) {
      if (!itemExists(a->indexPath)) continue;
      // This makes an empty entry until the data source answers. If no cell comes, the entry has
      // to be erased again, because the other methods use the cells in shown_ without a null
      // check.
      auto& slot = shown_[a->indexPath];
      const bool fresh = !slot;
      if (fresh) {
        slot = dataSource_ ? dataSource_->cellForItem(*this, a->indexPath) : nullptr;
        if (!slot) {
          syslog::write(syslog::kError,
                        "The collection's data source gave no cell for item " + a->indexPath.toString() + "\n");
          shown_.erase(a->indexPath);
          continue;
        }
        slot->setCollectionView(this);
        if (slot->superview() != this) addSubview(slot);
        // A reused cell may carry the selection of its last item, so it is corrected before the
        // delegate sees it.
        applyCellState(*slot, a->indexPath);
        if (collectionDelegate_) collectionDelegate_->willDisplayCell(*this, *slot, a->indexPath);
      }
      slot->applyLayoutAttributes(*a);
      if (fresh) {
        // Cells already shown are not measured again, so a pass that adds none cannot invalidate
        // the layout this way. The layout's answer is not used here; layoutElements() asks
        // needsPrepare() after the pass.
        const image::Size fits = slot->sizeThatFits(a->frame.size);
        if (fits != a->frame.size) layout_->shouldInvalidateForMeasuredSize(a->indexPath, fits);
      }
    } else {
      const SupplementaryKey key{a->elementKind, a->indexPath};
      auto& slot = shownSupplementary_[key];
      if (!slot) {
        slot = dataSource_ ? dataSource_->viewForSupplementaryElement(*this, a->elementKind, a->indexPath) : nullptr;
        // A missing supplementary view is passed over without a log entry, unlike a missing cell,
        // and is requested again at the next pass.
        if (!slot) {
          shownSupplementary_.erase(key);
          continue;
        }
        slot->setCollectionView(this);
        if (slot->superview() != this) addSubview(slot);
        if (collectionDelegate_)
          collectionDelegate_->willDisplaySupplementaryView(*this, *slot, a->elementKind, a->indexPath);
      }
      slot->applyLayoutAttributes(*a);
    }
  }
}

// Tells the delegate while the cell is still in the view, then detaches and pools it. It does not
// touch shown_; callers remove or replace the entry themselves. A cell without a reuse identifier
// is let go instead of pooled.
void CollectionView::recycleCell(const IndexPath& ip, const std::shared_ptr<CollectionViewCell>& cell) {
  if (collectionDelegate_) collectionDelegate_->didEndDisplayingCell(*this, *cell, ip);
  cell->removeFromSuperview();
  cell->setCollectionView(nullptr);
  // A fade or move still running from a batch must not show on the cell's next item.
  cell->layer()->removeAllAnimations();
  if (!cell->reuseIdentifier().empty()) cellPool_[cell->reuseIdentifier()].push_back(cell);
}

void CollectionView::recycleSupplementary(const std::shared_ptr<CollectionReusableView>& v) {
  v->removeFromSuperview();
  v->setCollectionView(nullptr);
  // The view does not store its kind, so the pool key takes it from the attributes applied last; a
  // view that was never placed is not pooled.
  const auto& a = v->appliedAttributes();
  if (a && !v->reuseIdentifier().empty()) supplementaryPool_[{a->elementKind, v->reuseIdentifier()}].push_back(v);
}

void CollectionView::recycleAll() {
  // The maps are emptied before the views are recycled, so a delegate that looks up cells in its
  // callback finds none and cannot disturb the loop.
  auto shown = std::move(shown_);
  shown_.clear();
  for (auto& [ip, cell] : shown) recycleCell(ip, cell);
  auto supplementary = std::move(shownSupplementary_);
  shownSupplementary_.clear();
  for (auto& [key, v] : supplementary) recycleSupplementary(v);
}

void CollectionView::applyCellState(CollectionViewCell& cell, const IndexPath& ip) {
  const bool selected = selected_.count(ip) > 0;
  if (cell.isSelected() != selected) cell.setSelected(selected);
}

// ---- Batch updates ----

void CollectionView::performBatchUpdates(const std::function<void()>& updates, std::function<void(bool)> completion) {
  // The old counts are the view's now, before the block may change the source.
  ensureData();
  // The depth counts nested calls. Only the outermost one commits, so insertItems() inside a block
  // joins that batch, and a nested completion runs together with the outer ones.
  ++updateDepth_;
  if (updates) updates();
  completions_.push_back(std::move(completion));
  if (--updateDepth_ > 0) return;
  // Changes and completions are taken out before the commit, because it calls the data source and
  // delegate, which may start a batch of their own.
  auto changes = std::move(pending_);
  pending_.clear();
  auto completions = std::move(completions_);
  completions_.clear();
  commit(std::move(changes), std::move(completions));
}

// Inside a batch the change is held for the commit; outside one it forms a batch of its own at
// once.
void CollectionView::record(BatchUpdate::Change change) {
  if (updateDepth_ > 0) {
    pending_.push_back(change);
    return;
  }
  ensureData();
  commit({change}, {});
}

void CollectionView::insertItems(const std::vector<IndexPath>& paths) {
  // The batch makes the paths one commit. If the source went from 5 to 8 items, three inserts add
  // up together, while the first one alone would be checked as 5 + 1 against 8 and refused.
  performBatchUpdates([&] {
    for (const auto& p : paths) record({BatchUpdate::Change::kInsertRow, p, {}});
  });
}

void CollectionView::deleteItems(const std::vector<IndexPath>& paths) {
  performBatchUpdates([&] {
    for (const auto& p : paths) record({BatchUpdate::Change::kDeleteRow, p, {}});
  });
}

void CollectionView::reloadItems(const std::vector<IndexPath>& paths) {
  performBatchUpdates([&] {
    for (const auto& p : paths) record({BatchUpdate::Change::kReloadRow, p, {}});
  });
}

void CollectionView::moveItem(const IndexPath& from, const IndexPath& to) {
  record({BatchUpdate::Change::kMoveRow, from, to});
}

void CollectionView::insertSections(const std::vector<int64_t>& sections) {
  performBatchUpdates([&] {
    // Section changes carry the index in the path's section; the row is not used.
    for (int64_t s : sections) record({BatchUpdate::Change::kInsertSection, {s, 0}, {}});
  });
}

void CollectionView::deleteSections(const std::vector<int64_t>& sections) {
  performBatchUpdates([&] {
    for (int64_t s : sections) record({BatchUpdate::Change::kDeleteSection, {s, 0}, {}});
  });
}

void CollectionView::reloadSections(const std::vector<int64_t>& sections) {
  performBatchUpdates([&] {
    for (int64_t s : sections) record({BatchUpdate::Change::kReloadSection, {s, 0}, {}});
  });
}

void CollectionView::moveSection(int64_t from, int64_t to) {
  record({BatchUpdate::Change::kMoveSection, {from, 0}, {to, 0}});
}

void CollectionView::runCompletions(std::vector<std::function<void(bool)>> completions, bool finished) {
  // Each completion goes through an animation of zero length. That animation's own flag is ignored
  // in favour of the one given here.
  for (auto& c : completions)
    if (c)
      ViewAnimation::animate(
          0, [] {}, [c = std::move(c), finished](bool) { c(finished); });
}

// Applies a whole batch. The data source must already hold the new data, while counts_ and the
// shown paths are still the old ones. A valid batch updates paths, state and layout here and ends
// in settleFrames(); an invalid one reloads.
void CollectionView::commit(std::vector<BatchUpdate::Change> changes,
                            std::vector<std::function<void(bool)>> completions) {
  auto batch = Value::dictionary();
  auto list = Value::array();
  for (const auto& c : changes) {
    auto entry = Value::dictionary();
    entry->setEntry("change", Value::string(BatchUpdate::changeName(c.kind)));
    // For an insert this entry holds the new path or section, since that is what the change
    // carries in a.
    entry->setEntry("from", c.isItemChange() ? pathValue(c.a) : Value::int64(c.a.section));
    if (c.kind == BatchUpdate::Change::kMoveRow) entry->setEntry("to", pathValue(c.b));
    if (c.kind == BatchUpdate::Change::kMoveSection) entry->setEntry("to", Value::int64(c.b.section));
    list->append(entry);
  }
  batch->setEntry("changes", list);
  const bool animate = ViewAnimation::areAnimationsEnabled();
  batch->setEntry("animated", Value::boolean(animate));
  const std::vector<int64_t> newCounts = readCounts();
  BatchUpdate::Plan plan;
  // The record is kept before refuse(), which may abort. If it returns, the view starts over from
  // the source and the completions are told false.
  if (auto why = BatchUpdate::plan(changes, counts_, newCounts, plan)) {
    batch->setEntry("invalid", Value::string(*why));
    lastBatch_ = batch;
    BatchUpdate::refuse("collection", *why);
    reloadData();
    runCompletions(std::move(completions), false);
    return;
  }
  lastBatch_ = batch;

  // Kept items keep their cells at their new paths.
  std::map<IndexPath, IndexPath> oldToNew;
  // Turns the plan around, from new to old into old to new: an origin of row 3 at new row 2
  // becomes 3 to 2. Reloaded rows are left out, so their cells are recycled below and requested
  // afresh.
  for (size_t t = 0; t < plan.origins.size(); ++t)
    for (size_t r = 0; r < plan.origins[t].size(); ++r)
      if (const auto& o = plan.origins[t][r]; o && !plan.reloaded.count(*o))
        oldToNew[*o] = IndexPath{int64_t(t), int64_t(r)};
  std::map<const View*, image::Rect> before;
  std::map<IndexPath, std::shared_ptr<CollectionViewCell>> shown;
  // The cells are gathered in a second map, because changing keys in place would overwrite a cell
  // when two items swap paths.
  for (auto& [ip, cell] : shown_) {
    if (auto it = oldToNew.find(ip); it != oldToNew.end()) {
      before[cell.get()] = cell->frame();
      shown[it->second] = cell;
    } else {
      recycleCell(ip, cell);
    }
  }
  shown_ = std::move(shown);
  // Supplementary views are asked for again at their new places.
  auto supplementary = std::move(shownSupplementary_);
  shownSupplementary_.clear();
  for (auto& [key, v] : supplementary) recycleSupplementary(v);
  // Selection follows the items to their new paths; a deleted or reloaded item loses it.
  std::set<IndexPath> selected;
  for (const IndexPath& ip : selected_)
    if (auto it = oldToNew.find(ip); it != oldToNew.end()) selected.insert(it->second);
  selected_ = std::move(selected);
  if (lastFocused_) {
    auto it = oldToNew.find(*lastFocused_);
    lastFocused_ = it == oldToNew.end() ? std::nullopt : std::optional<IndexPath>(it->second);
  }
  // From here on paths mean the new data. The counts have to change before the layout runs, or it
  // would place items by the old ones.
  counts_ = newCounts;
  for (auto& [ip, cell] : shown_) applyCellState(*cell, ip);
  if (layout_) {
    CollectionViewLayoutInvalidationContext c;
    c.invalidateEverything = true;
    c.invalidateDataSourceCounts = true;
    layout_->invalidateLayoutWithContext(c);
    // Layout runs at once instead of waiting for a pass, because settleFrames() compares the final
    // frames with the ones saved above. The bounds are recorded so that layoutElements() does not
    // invalidate a second time for them.
    laidBounds_ = bounds();
    layoutElements();
  }
  settleFrames(before, animate, std::move(completions));
}

// Expects the cells to be at their final frames already. It puts the moved ones back where they
// were and animates them forward again; cells missing from before are new here and fade in from 0
// to 1.
void CollectionView::settleFrames(const std::map<const View*, image::Rect>& before, bool animate,
                                  std::vector<std::function<void(bool)>> completions) {
  if (!animate || UIClock::instant()) {
    runCompletions(std::move(completions), true);
    return;
  }
  std::vector<std::pair<std::shared_ptr<CollectionViewCell>, image::Rect>> moves;
  for (auto& [ip, cell] : shown_) {
    auto it = before.find(cell.get());
    if (it == before.end()) {
      cell->layer()->addAnimation(Animation::basic("opacity", {0}, {1}, kBatchAnimationDuration), "insert");
      continue;
    }
    if (it->second == cell->frame()) continue;
    // The final frame has to be saved before the next line overwrites it.
    moves.emplace_back(cell, cell->frame());
    cell->setFrame(it->second);
  }
  auto shared = std::make_shared<std::vector<std::function<void(bool)>>>(std::move(completions));
  // The first block refers to the local moves, so it relies on being run before animate() returns;
  // the completions may run later and are therefore kept alive by a shared pointer.
  ViewAnimation::animate(
      kBatchAnimationDuration,
      [&] {
        for (auto& [cell, frame] : moves) cell->setFrame(frame);
      },
      [shared](bool finished) {
        for (auto& c : *shared)
          if (c) c(finished);
      });
}

// ---- Selection ----

void CollectionView::selectItem(const IndexPath& ip, bool animated, CollectionViewScrollPosition position) {
  // Selection by code: the delegate is not asked or told, and allowsSelection_ is not consulted.
  // An item that does not exist is ignored.
  ensureData();
  if (!itemExists(ip)) return;
  if (!allowsMultipleSelection_) {
    for (const IndexPath& s : selected_)
      if (auto c = cellForItem(s)) c->setSelected(false);
    selected_.clear();
  }
  selected_.insert(ip);
  // An item off screen has no cell to change; applyCellState() marks the cell when it appears.
  if (auto c = cellForItem(ip)) c->setSelected(true);
  if (position != CollectionViewScrollPosition::kNone) scrollToItem(ip, position, animated);
}

void CollectionView::deselectItem(const IndexPath& ip, bool) {
  if (!selected_.erase(ip)) return;
  if (auto c = cellForItem(ip)) c->setSelected(false);
}

void CollectionView::userSelectedItem(const IndexPath& ip) {
  // Selection by the user, with the delegate involved. When several may be selected, a second
  // choice of the same item deselects it without asking shouldSelectItem().
  ensureData();
  if (!itemExists(ip) || !allowsSelection_) return;
  if (allowsMultipleSelection_ && selected_.count(ip)) {
    deselectItem(ip, true);
    if (collectionDelegate_) collectionDelegate_->didDeselectItem(*this, ip);
    return;
  }
  // A delegate that gives no answer allows the selection; an explicit false stops it before
  // anything has changed.
  if (collectionDelegate_)
    if (auto ok = collectionDelegate_->shouldSelectItem(*this, ip); ok && !*ok) return;
  // Collected first, because deselectItem() erases from selected_ and would break a loop over it.
  // The chosen item is left out, so choosing it again drops nothing but still reports
  // didSelectItem().
  std::vector<IndexPath> dropped;
  if (!allowsMultipleSelection_)
    for (const IndexPath& s : selected_)
      if (s != ip) dropped.push_back(s);
  for (const IndexPath& s : dropped) {
    deselectItem(s, true);
    if (collectionDelegate_) collectionDelegate_->didDeselectItem(*this, s);
  }
  selectItem(ip, true, CollectionViewScrollPosition::kNone);
  if (collectionDelegate_) collectionDelegate_->didSelectItem(*this, ip);
}

// ---- Focus ----

bool CollectionView::canFocusItem(const IndexPath& ip) {
  ensureData();
  if (!itemExists(ip)) return false;
  // The delegate's answer decides when it gives one; otherwise an existing item can take focus.
  if (collectionDelegate_)
    if (auto v = collectionDelegate_->canFocusItem(*this, ip)) return *v;
  return true;
}

std::vector<std::shared_ptr<Responder>> CollectionView::preferredFocusEnvironments() {
  // Tries the delegate's path, then the last focused item if that is remembered, then the first
  // shown cell that can take focus. An empty result means that none could.
  ensureData();
  std::optional<IndexPath> want;
  if (collectionDelegate_) want = collectionDelegate_->indexPathForPreferredFocusedView(*this);
  if (!want && remembersFocus_ && lastFocused_) want = lastFocused_;
  if (want && canFocusItem(*want)) {
    if (!shown_.count(*want)) {
      // An item off screen has no cell to return, so it is scrolled in without animation and laid
      // out right away.
      scrollToItem(*want, CollectionViewScrollPosition::kNone, false);
      layoutIfNeeded();
    }
    if (auto it = shown_.find(*want); it != shown_.end()) return {it->second};
  }
  layoutIfNeeded();
  for (auto& [ip, cell] : shown_)
    if (canFocusItem(ip)) return {cell};
  return {};
}

void CollectionView::didUpdateFocus(const FocusUpdateContext& context, FocusAnimationCoordinator& coordinator) {
  ScrollView::didUpdateFocus(context, coordinator);
  auto cell = std::dynamic_pointer_cast<CollectionViewCell>(context.nextFocusedView);
  // Focus going elsewhere, or to a cell of another collection, leaves the remembered item as it
  // was.
  if (!cell || cell->collectionView() != this) return;
  const auto ip = indexPathForCell(*cell);
  if (!ip) return;
  lastFocused_ = ip;
  // Shows the item with half a neighbour's room around it, so the next
  // press finds the neighbours; a move by a press scrolls animated, one the
  // screen's frame made jumps.
  image::Rect r = cell->frame();
  // A cell at 300 that is 100 high gives a rectangle from 250 to 450, which is 50 above and 50
  // below it.
  r.origin.y -= r.size.height / 2;
  r.size.height *= 2;
  scrollRectToVisible(r, context.heading.has_value());
}

// ---- Cell pans ----

void CollectionView::addCellPanGestureRecognizer(const std::shared_ptr<PanGestureRecognizer>& recognizer) {
  // Null and a recognizer already added are ignored, so the list holds each one once.
  if (!recognizer || std::find(cellPans_.begin(), cellPans_.end(), recognizer) != cellPans_.end()) return;
  cellPans_.push_back(recognizer);
  addGestureRecognizer(recognizer);
}

void CollectionView::removeCellPanGestureRecognizer(const PanGestureRecognizer* recognizer) {
  auto it = std::find_if(cellPans_.begin(), cellPans_.end(), [&](const auto& p) { return p.get() == recognizer; });
  if (it == cellPans_.end()) return;
  // The list's share may be what keeps the recognizer alive, so it is detached from the view
  // before its entry is erased.
  removeGestureRecognizer(recognizer);
  cellPans_.erase(it);
}

bool CollectionView::shouldBeginScrolling(image::Point translation) {
  // With cell pans present, a mostly sideways drag is left to them: a translation of -30, 10 does
  // not scroll. A tie such as 10, 10 goes on to the scroll view.
  if (!cellPans_.empty() && std::fabs(translation.x) > std::fabs(translation.y)) return false;
  return ScrollView::shouldBeginScrolling(translation);
}

void CollectionView::describe(Value::Dict& out) const {
  ScrollView::describe(out);
  auto sections = Value::array();
  // Reports the counts as last read and loads nothing, so the list is empty before the first load.
  for (int64_t n : counts_) sections->append(Value::int64(n));
  out["sections"] = sections;
  auto items = Value::array();
  for (const auto& [ip, cell] : shown_) {
    auto e = Value::dictionary();
    e->setEntry("indexPath", pathValue(ip));
    e->setEntry("frame", rectValue(cell->frame()));
    if (const auto& a = cell->appliedAttributes(); a && a->zIndex != 0) e->setEntry("zIndex", Value::int64(a->zIndex));
    items->append(e);
  }
  out["visibleItems"] = items;
  auto supplementary = Value::array();
  for (const auto& [key, v] : shownSupplementary_) {
    auto e = Value::dictionary();
    e->setEntry("kind", Value::string(key.first));
    e->setEntry("indexPath", pathValue(key.second));
    e->setEntry("frame", rectValue(v->frame()));
    if (const auto& a = v->appliedAttributes(); a && a->zIndex != 0) e->setEntry("zIndex", Value::int64(a->zIndex));
    supplementary->append(e);
  }
  out["visibleSupplementaryViews"] = supplementary;
  if (lastBatch_) out["lastBatch"] = lastBatch_;
}

}  // namespace plat::ui
