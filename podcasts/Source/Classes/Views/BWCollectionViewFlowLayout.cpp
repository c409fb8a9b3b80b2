/*
 * Takes the positions of the base flow layout and corrects copies of them. Cells are aligned by
 * row, pulled up beside an expanded item and given separator and open flags; section headers are
 * pinned to the top or pushed off by the next one. Single lookups and the rectangle query apply
 * the same corrections, so an element gets the same place either way. Stacking calls back into the
 * item lookup and relies on the cached bottoms in stackedBottoms_, which hold only for one layout
 * pass, one expanded item and one column count.
 */
#include "podcasts/Source/Classes/Views/BWCollectionViewFlowLayout.h"

#include <algorithm>
#include <limits>
#include <memory>

#include "platform/ui/RefreshControl.h"
#include "podcasts/Source/Classes/Views/BWCollectionView.h"

using plat::ui::IndexPath;
using plat::ui::LayoutAttributesRef;

const char* const kBWUnplayedBackgroundCollectionReusableViewKind = "BWUnplayedBackgroundCollectionReusableViewKind";

namespace {

// The corrections are written to a copy, leaving the flow's own attributes as they were for later
// lookups. Null stays null.
std::shared_ptr<BWCollectionViewFlowLayoutAttributes> mutableCopy(const LayoutAttributesRef& a) {
  if (!a) return nullptr;
  auto copy = std::dynamic_pointer_cast<BWCollectionViewFlowLayoutAttributes>(a->copy());
  if (copy) return copy;
  // Attributes of the toolkit's class: carried over into ours.
  auto ours = std::make_shared<BWCollectionViewFlowLayoutAttributes>();
  // Only the toolkit's fields exist on the source; ours, such as open and floating, keep their
  // defaults.
  ours->indexPath = a->indexPath;
  ours->category = a->category;
  ours->elementKind = a->elementKind;
  ours->frame = a->frame;
  ours->alpha = a->alpha;
  ours->zIndex = a->zIndex;
  ours->hidden = a->hidden;
  ours->transform = a->transform;
  return ours;
}

double bottom(const plat::image::Rect& r) { return r.origin.y + r.size.height; }

}  // namespace

BWCollectionViewFlowLayout::BWCollectionViewFlowLayout() {
  setNumberOfColumns(1);
  setMinimumInteritemSpacing(24);
  setMinimumLineSpacing(2);
  setSectionInset({8, 0, 8, 0});
  setRowAlignment(plat::ui::FlowLayoutHorizontalAlignment::kCenter, plat::ui::FlowLayoutHorizontalAlignment::kCenter,
                  plat::ui::FlowLayoutVerticalAlignment::kTop);
}

LayoutAttributesRef BWCollectionViewFlowLayout::makeAttributes() const {
  return std::make_shared<BWCollectionViewFlowLayoutAttributes>();
}

BWCollectionView* BWCollectionViewFlowLayout::bwCollectionView() const {
  return dynamic_cast<BWCollectionView*>(collectionView());
}

int64_t BWCollectionViewFlowLayout::itemCount(int64_t section) const {
  return collectionView() ? collectionView()->numberOfItems(section) : 0;
}

void BWCollectionViewFlowLayout::prepareLayout() {
  // Cached bottoms come from the previous item sizes, so they go before the new layout is
  // computed.
  stackedBottoms_.clear();
  BWBaseCollectionViewFlowLayout::prepareLayout();
}

// Gives the top of an item below the expanded row, from the bottom of the item above it in its
// column. Needs an expanded item and a row below it; updateAttributes calls it only then.
double BWCollectionViewFlowLayout::stackedTop(const IndexPath& ip) {
  const int64_t n = int64_t(numberOfColumns());
  if (stackedFor_ != std::make_pair(expandedIndexPath(), numberOfColumns())) {
    stackedBottoms_.clear();
    stackedFor_ = {expandedIndexPath(), numberOfColumns()};
  }
  // One row up in the same column: with 3 columns, item 12 stands under item 9.
  const IndexPath above{ip.section, ip.row - n};
  auto known = stackedBottoms_.find(above);
  if (known == stackedBottoms_.end()) {
    // Walk up the column to the first item whose place is known, then down again.
    std::vector<IndexPath> chain{above};
    const int64_t expandedRow = expandedIndexPath()->row / n;
    // Stops at the row just below the expanded one or under a cached item. With 3 columns and item
    // 4 expanded, a lookup for item 12 collects 9 and 6.
    while (chain.back().row / n > expandedRow + 1 && !stackedBottoms_.count({ip.section, chain.back().row - n}))
      chain.push_back({ip.section, chain.back().row - n});
    // Working from the top down, each item finds the one above it in the cache, so the recursion
    // stays shallow however long the column is.
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
      auto a = layoutAttributesForItem(*it);  // fills the cache for the item above it
      stackedBottoms_[*it] = a ? bottom(a->frame) : 0;
    }
    // The earlier iterator was the end marker; the loop has since added this entry.
    known = stackedBottoms_.find(above);
  }
  return known->second + lineSpacingForSection(ip.section);
}

bool BWCollectionViewFlowLayout::updateAttributes(BWCollectionViewFlowLayoutAttributes& a, const IndexPath& ip) {
  const int64_t n = int64_t(std::max<uint64_t>(1, numberOfColumns()));
  const int64_t i = ip.row, r = i / n, c = i % n, count = itemCount(ip.section);
  // An index past the section's end leaves the attributes untouched.
  if (i >= count) return false;
  plat::image::Rect f = a.frame;
  for (int64_t k = r * n; k < std::min(count, r * n + n); ++k)
    if (k != i)
      if (auto other = flowAttributesForItem({ip.section, k})) f.origin.y = std::min(f.origin.y, other->frame.origin.y);
  // A last item alone in its row would stay where the row alignment puts it; this gives it the
  // first column of a full centred row. With a width of 1000, 3 items of 300 and a spacing of 20,
  // x is (1000 - 900 - 40) / 2 = 30.
  if (c == 0 && i == count - 1 && collectionView()) {
    const double width = collectionView()->bounds().size.width;
    f.origin.x = (width - f.size.width * double(n) - interitemSpacingForSection(ip.section) * double(n - 1)) * 0.5;
  }
  a.frame = f;
  a.zIndex = kCellZIndex;
  // Items in the expanded item's own column keep their flow position below it. In the other
  // columns, the same row lines up with its top and later rows close the gap its height would
  // leave.
  if (const auto& e = expandedIndexPath(); e && e->section == ip.section && e->row != i) {
    const int64_t re = e->row / n, ce = e->row % n;
    if (r == re && c != ce && e->row < count) {
      if (auto x = flowAttributesForItem(*e)) a.frame.origin.y = x->frame.origin.y;
    } else if (r > re && c != ce) {
      a.frame.origin.y = stackedTop(ip);
    }
  }
  return true;
}

void BWCollectionViewFlowLayout::updateCellPresentationAttributes(BWCollectionViewFlowLayoutAttributes& a) {
  const IndexPath& ip = a.indexPath;
  const auto* cv = bwCollectionView();
  a.setOpen(cv && cv->swipedCellIndexPath() && *cv->swipedCellIndexPath() == ip);
  const int64_t n = int64_t(std::max<uint64_t>(1, numberOfColumns()));
  const int64_t count = itemCount(ip.section), i = ip.row;
  bool shows = true;
  if (n == 1) {
    shows = i != count - 1;
  } else {
    const int64_t lastRow = (count - 1) / n;
    // With 8 items in 3 columns, items 6 and 7 have no separator, and of the row above only item 4
    // has one, as 4 and 7 share a column.
    if (i == count - 1 || i / n == lastRow)
      shows = false;
    else if (i / n == lastRow - 1)
      shows = i % n == (count - 1) % n;  // only above the last row's last item
  }
  a.setShowsSeperator(shows);
}

void BWCollectionViewFlowLayout::updateAttributes(BWCollectionViewFlowLayoutAttributes& a, double g, double last) {
  // Remembers the place before floating; a top of 0 counts as not yet recorded.
  if (a.naturalRect().origin.y == 0) a.setNaturalRect(a.frame);
  const double minY = a.frame.origin.y, h = a.frame.size.height;
  double y = minY;
  bool floating = false, offTop = false;
  // g is the top of the visible content and last the next header's top. For a height of 40 and
  // last = 500: at g = 450 the header is pinned at 450, at g = 480 it is pushed up to 460, and at
  // g = 510 it returns to its own place.
  if (minY < g && h + g < last) {
    y = g;
    floating = true;
  } else if (g < last && minY < g) {
    y = last - h;
    floating = offTop = true;
  }
  a.setFloating(floating);
  a.setPartiallyOffTheTop(offTop);
  a.frame.origin.y = y;
  a.zIndex = floating ? kFloatingHeaderZIndex : kHeaderZIndex;
}

LayoutAttributesRef BWCollectionViewFlowLayout::superLayoutAttributesForSupplementaryView(const std::string& kind,
                                                                                          const IndexPath& ip) {
  return mutableCopy(flowAttributesForSupplementaryView(kind, ip));
}

LayoutAttributesRef BWCollectionViewFlowLayout::layoutAttributesForItem(const IndexPath& ip) {
  auto a = mutableCopy(flowAttributesForItem(ip));
  if (!a) return nullptr;
  if (numberOfColumns() < 2)
    a->zIndex = kCellZIndex;
  else
    updateAttributes(*a, ip);
  updateCellPresentationAttributes(*a);
  return a;
}

LayoutAttributesRef BWCollectionViewFlowLayout::layoutAttributesForSupplementaryView(const std::string& kind,
                                                                                     const IndexPath& ip) {
  if (kind == kBWUnplayedBackgroundCollectionReusableViewKind) {
    // Asks for the header through this same method, so the background follows it while it floats.
    auto header = layoutAttributesForSupplementaryView(plat::ui::kCollectionElementKindSectionHeader, ip);
    if (!header) return nullptr;
    auto a = std::make_shared<BWCollectionViewFlowLayoutAttributes>();
    a->indexPath = ip;
    a->category = plat::ui::CollectionElementCategory::kSupplementaryView;
    a->elementKind = kind;
    a->frame = header->frame;
    if (collectionView() && collectionView()->refreshControl())
      a->frame.size.height = collectionView()->refreshControl()->frame().size.height;
    a->zIndex = kBackgroundZIndex;
    return a;
  }
  auto a = std::dynamic_pointer_cast<BWCollectionViewFlowLayoutAttributes>(
      superLayoutAttributesForSupplementaryView(kind, ip));
  if (!a) return a;
  // Without a following section nothing pushes the header, so it can float to the end.
  double last = std::numeric_limits<double>::max();
  if (auto next = flowAttributesForSupplementaryView(kind, {ip.section + 1, 0})) last = next->frame.origin.y;
  updateAttributes(*a, appliedYOffset(), last);
  return a;
}

std::vector<LayoutAttributesRef> BWCollectionViewFlowLayout::layoutAttributesForElementsInRect(
    const plat::image::Rect& rect) {
  auto base = flowAttributesForElementsInRect(rect);
  if (numberOfSections() == 0) return base;
  const uint64_t n = numberOfColumns();
  std::vector<LayoutAttributesRef> out;
  out.reserve(base.size() + 4);
  // Plain pointers here and in lastCell stay valid because out owns the attributes.
  std::map<int64_t, BWCollectionViewFlowLayoutAttributes*> headers;
  const BWCollectionViewFlowLayoutAttributes* lastCell = nullptr;
  for (const auto& b : base) {
    auto a = mutableCopy(b);
    if (a->category == plat::ui::CollectionElementCategory::kCell) {
      if (n >= 2) updateAttributes(*a, a->indexPath);
      updateCellPresentationAttributes(*a);
      lastCell = a.get();
    } else if (a->elementKind == plat::ui::kCollectionElementKindSectionHeader) {
      headers[a->indexPath.section] = a.get();
    }
    out.push_back(a);
  }
  // Items the stacking pulled up from below the rectangle.
  if (const auto& e = expandedIndexPath(); e && n >= 2 && lastCell) {
    const IndexPath from = lastCell->indexPath;
    const double rectBottom = bottom(rect);
    for (int64_t j = from.row + 1; j < itemCount(from.section); ++j) {
      // The expanded column was not pulled up, so the flow's own query already covers it.
      if (j % int64_t(n) == e->row % int64_t(n)) continue;
      auto a = layoutAttributesForItem({from.section, j});
      if (!a) break;
      out.push_back(a);
      // The item that crosses the lower edge is still included before the search stops.
      if (bottom(a->frame) >= rectBottom) break;
    }
  }
  double last = std::numeric_limits<double>::max();
  // Goes backwards because each header needs the top of the one after it. Once a header floats,
  // last is no greater than the visible top, so no earlier header can float as well.
  for (int64_t s = numberOfSections() - 1; s >= 0; --s) {
    BWCollectionViewFlowLayoutAttributes* h = nullptr;
    if (auto it = headers.find(s); it != headers.end()) {
      h = it->second;
    } else if (auto made = mutableCopy(
                   flowAttributesForSupplementaryView(plat::ui::kCollectionElementKindSectionHeader, {s, 0}))) {
      h = made.get();
      out.push_back(made);
    }
    if (!h) continue;
    updateAttributes(*h, appliedYOffset(), last);
    last = std::min(last, h->frame.origin.y);
  }
  return out;
}
