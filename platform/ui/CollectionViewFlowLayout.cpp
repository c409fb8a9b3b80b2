/*
 * Breaks each section's items into rows in prepareLayout() and answers the queries from that
 * result. A prepare fills sections_ with attributes and bands_ with the vertical extents of
 * headers, rows and footers; the rectangle query searches bands_, then picks the attributes out of
 * sections_. The setters only store a value and invalidate, so the queries show it after the next
 * prepare. Sizes reported by shown cells stay in measured_ across prepares until a wider
 * invalidation drops them.
 */
#include "platform/ui/CollectionViewFlowLayout.h"

#include <algorithm>

#include "platform/ui/CollectionView.h"

namespace plat::ui {

const char* const kCollectionElementKindSectionHeader = "CollectionElementKindSectionHeader";
const char* const kCollectionElementKindSectionFooter = "CollectionElementKindSectionFooter";

namespace {

// The comparisons are strict: rectangles that only share an edge do not overlap.
bool overlaps(const image::Rect& a, const image::Rect& b) {
  return a.origin.x < b.origin.x + b.size.width && b.origin.x < a.origin.x + a.size.width &&
         a.origin.y < b.origin.y + b.size.height && b.origin.y < a.origin.y + a.size.height;
}

}  // namespace

void CollectionViewFlowLayout::setItemSize(image::Size s) {
  itemSize_ = s;
  invalidateLayout();
}
void CollectionViewFlowLayout::setEstimatedItemSize(image::Size s) {
  estimatedItemSize_ = s;
  invalidateLayout();
}
void CollectionViewFlowLayout::setMinimumLineSpacing(double v) {
  lineSpacing_ = v;
  invalidateLayout();
}
void CollectionViewFlowLayout::setMinimumInteritemSpacing(double v) {
  interitemSpacing_ = v;
  invalidateLayout();
}
void CollectionViewFlowLayout::setSectionInset(const EdgeInsets& i) {
  sectionInset_ = i;
  invalidateLayout();
}
void CollectionViewFlowLayout::setHeaderReferenceSize(image::Size s) {
  headerSize_ = s;
  invalidateLayout();
}
void CollectionViewFlowLayout::setFooterReferenceSize(image::Size s) {
  footerSize_ = s;
  invalidateLayout();
}
void CollectionViewFlowLayout::setRowAlignment(FlowLayoutHorizontalAlignment common, FlowLayoutHorizontalAlignment last,
                                               FlowLayoutVerticalAlignment vertical) {
  commonRow_ = common;
  lastRow_ = last;
  vertical_ = vertical;
  invalidateLayout();
}

// Null without a collection view, or when its delegate is not a flow delegate. A non-null answer
// therefore also means collectionView() is set, which the callers count on when they dereference
// it.
CollectionViewDelegateFlowLayout* CollectionViewFlowLayout::flowDelegate() const {
  return collectionView() ? dynamic_cast<CollectionViewDelegateFlowLayout*>(collectionView()->collectionDelegate())
                          : nullptr;
}

// A value from the delegate wins even when it is zero; only nullopt falls back to the layout's own
// inset. The cast is there because the delegate interface takes a non-const layout. The two
// spacing methods below work the same way.
EdgeInsets CollectionViewFlowLayout::insetForSection(int64_t s) const {
  if (auto* d = flowDelegate())
    if (auto v = d->insetForSection(*collectionView(), const_cast<CollectionViewFlowLayout&>(*this), s)) return *v;
  return sectionInset_;
}

double CollectionViewFlowLayout::lineSpacingForSection(int64_t s) const {
  if (auto* d = flowDelegate())
    if (auto v = d->minimumLineSpacingForSection(*collectionView(), const_cast<CollectionViewFlowLayout&>(*this), s))
      return *v;
  return lineSpacing_;
}

double CollectionViewFlowLayout::interitemSpacingForSection(int64_t s) const {
  if (auto* d = flowDelegate())
    if (auto v =
            d->minimumInteritemSpacingForSection(*collectionView(), const_cast<CollectionViewFlowLayout&>(*this), s))
      return *v;
  return interitemSpacing_;
}

// The first source that answers wins: the cell's measured size, the delegate, the estimate, then
// itemSize_. A measured size has to come before the delegate, or the next prepare would undo it.
// The estimate counts only when both its sides are positive.
image::Size CollectionViewFlowLayout::sizeForItem(const IndexPath& ip) const {
  if (auto m = measured_.find(ip); m != measured_.end()) return m->second;
  if (auto* d = flowDelegate())
    if (auto v = d->sizeForItem(*collectionView(), const_cast<CollectionViewFlowLayout&>(*this), ip)) return *v;
  if (estimatedItemSize_.width > 0 && estimatedItemSize_.height > 0) return estimatedItemSize_;
  return itemSize_;
}

// A subclass can return its own attributes type here. prepareLayout() then sets the index path and
// frame, and for headers and footers also the category and kind; other fields keep what this
// method gave them.
LayoutAttributesRef CollectionViewFlowLayout::makeAttributes() const {
  return CollectionViewLayoutAttributes::forCell({});
}

// Counts the items of the last prepare, not the data source's current ones; a section out of range
// has 0.
int64_t CollectionViewFlowLayout::numberOfItems(int64_t s) const {
  return s >= 0 && s < int64_t(sections_.size()) ? int64_t(sections_[size_t(s)].items.size()) : 0;
}

void CollectionViewFlowLayout::prepareLayout() {
  // Each prepare builds new attributes objects, so those handed out earlier keep their old frames.
  sections_.clear();
  bands_.clear();
  CollectionView* cv = collectionView();
  if (!cv) {
    contentSize_ = {};
    return;
  }
  const double width = cv->bounds().size.width;
  const int64_t sectionCount = cv->numberOfSections();
  auto* d = flowDelegate();
  double y = 0;
  sections_.resize(size_t(sectionCount));
  for (int64_t s = 0; s < sectionCount; ++s) {
    Section& sec = sections_[size_t(s)];
    auto supplementary = [&](const char* kind, image::Size reference, bool footer) {
      // Without a height there is no attributes object and no band, and y stays put. The reference
      // width is not used: the frame spans the collection view.
      if (reference.height <= 0) return LayoutAttributesRef();
      auto a = makeAttributes();
      a->indexPath = {s, 0};
      a->category = CollectionElementCategory::kSupplementaryView;
      a->elementKind = kind;
      a->frame = image::makeRect(0, y, width, reference.height);
      bands_.push_back({y, y + reference.height, s, 0, 0, footer});
      y += reference.height;
      return a;
    };
    image::Size header = headerSize_, footer = footerSize_;
    if (d) {
      if (auto v = d->referenceSizeForHeader(*cv, *this, s)) header = *v;
      if (auto v = d->referenceSizeForFooter(*cv, *this, s)) footer = *v;
    }
    sec.header = supplementary(kCollectionElementKindSectionHeader, header, false);
    const EdgeInsets inset = insetForSection(s);
    const double lineSpacing = lineSpacingForSection(s), spacing = interitemSpacingForSection(s);
    // Insets wider than the view leave 0 here, not a negative width; each row then holds one item.
    const double available = std::max(0.0, width - inset.left - inset.right);
    y += inset.top;
    const int64_t count = cv->numberOfItems(s);
    sec.items.reserve(size_t(count));
    std::vector<image::Size> sizes(static_cast<size_t>(count));
    // Sizes are fetched once per item, as both the row breaking and the placing below read them.
    for (int64_t i = 0; i < count; ++i) sizes[size_t(i)] = sizeForItem({s, i});
    size_t i = 0;
    bool firstRow = true;
    while (i < size_t(count)) {
      // Starting past i means a row takes at least one item, however wide, so the loop always
      // advances. With 300 available, items 100 wide and spacing 10, used goes 100, 210, and a
      // third item would need 320, so the row holds two.
      size_t end = i + 1;
      double used = sizes[i].width;
      while (end < size_t(count) && used + spacing + sizes[end].width <= available)
        used += spacing + sizes[end++].width;
      if (!firstRow) y += lineSpacing;
      firstRow = false;
      double rowHeight = 0;
      for (size_t k = i; k < end; ++k) rowHeight = std::max(rowHeight, sizes[k].height);
      // A section's only row is also its last, so it follows lastRow_.
      const auto align = end == size_t(count) ? lastRow_ : commonRow_;
      const size_t n = end - i;
      double gap = spacing, x = inset.left;
      switch (align) {
        case FlowLayoutHorizontalAlignment::kStart:
          break;
        case FlowLayoutHorizontalAlignment::kCenter:
          x += (available - used) / 2;
          break;
        case FlowLayoutHorizontalAlignment::kEnd:
          x += available - used;
          break;
        case FlowLayoutHorizontalAlignment::kJustify:
          // used already contains the minimum gaps, so only the leftover is shared out. With 300
          // available and two items of 100 at spacing 10, used is 210 and the gap becomes 10 + 90
          // = 100: the items start at 0 and 200 from the inset. The n > 1 test avoids dividing by
          // zero for a lone item.
          if (n > 1) gap += (available - used) / double(n - 1);
          break;
      }
      for (size_t k = i; k < end; ++k) {
        auto a = makeAttributes();
        a->indexPath = {s, int64_t(k)};
        double top = y;
        if (vertical_ == FlowLayoutVerticalAlignment::kCenter) top += (rowHeight - sizes[k].height) / 2;
        if (vertical_ == FlowLayoutVerticalAlignment::kBottom) top += rowHeight - sizes[k].height;
        a->frame = image::makeRect(x, top, sizes[k].width, sizes[k].height);
        x += sizes[k].width + gap;
        sec.items.push_back(std::move(a));
      }
      // Bands are appended from top to bottom, the order that the binary search in
      // flowAttributesForElementsInRect() needs.
      bands_.push_back({y, y + rowHeight, s, i, n, false});
      y += rowHeight;
      i = end;
    }
    // Both vertical insets are added even when the section has no items.
    y += inset.bottom;
    sec.footer = supplementary(kCollectionElementKindSectionFooter, footer, true);
  }
  contentSize_ = {width, y};
}

void CollectionViewFlowLayout::invalidateLayoutWithContext(const CollectionViewLayoutInvalidationContext& c) {
  // Measured sizes are keyed by index path, which may name another item once the data changes. A
  // context that names only items keeps them.
  if (c.invalidateEverything || c.invalidateDataSourceCounts) measured_.clear();
  CollectionViewLayout::invalidateLayoutWithContext(c);
}

bool CollectionViewFlowLayout::shouldInvalidateForMeasuredSize(const IndexPath& ip, image::Size size) {
  if (estimatedItemSize_.width <= 0 || estimatedItemSize_.height <= 0) return false;
  // These two checks stop a cell that reports the same size again from invalidating the layout on
  // every pass: one compares with the size already recorded, the other with the frame already laid
  // out.
  if (auto m = measured_.find(ip); m != measured_.end() && m->second == size) return false;
  if (auto a = flowAttributesForItem(ip); a && a->frame.size == size) return false;
  measured_[ip] = size;
  CollectionViewLayoutInvalidationContext c;
  c.invalidatedItems.insert(ip);
  // The named item is enough to ask for a new prepare, which lays out all rows again with the
  // recorded size, since a taller item moves those below it.
  CollectionViewLayout::invalidateLayoutWithContext(c);
  return true;
}

std::vector<LayoutAttributesRef> CollectionViewFlowLayout::flowAttributesForElementsInRect(const image::Rect& r) const {
  std::vector<LayoutAttributesRef> out;
  const double top = r.origin.y, bottom = r.origin.y + r.size.height;
  // Finds the first band whose bottom lies below the rectangle's top. With bands 0 to 50 and 60 to
  // 110 and a top of 50, the first is skipped because it only touches the edge.
  auto it = std::lower_bound(bands_.begin(), bands_.end(), top, [](const Band& b, double t) { return b.bottom <= t; });
  for (; it != bands_.end() && it->top < bottom; ++it) {
    const Section& sec = sections_[size_t(it->section)];
    if (it->count == 0) {
      const auto& a = it->footer ? sec.footer : sec.header;
      if (a && overlaps(a->frame, r)) out.push_back(a);
      continue;
    }
    // A band covers the full row height, so each item is still tested by its own frame.
    for (size_t k = it->first; k < it->first + it->count; ++k)
      if (overlaps(sec.items[k]->frame, r)) out.push_back(sec.items[k]);
  }
  return out;
}

LayoutAttributesRef CollectionViewFlowLayout::flowAttributesForItem(const IndexPath& ip) const {
  if (ip.section < 0 || ip.section >= int64_t(sections_.size())) return nullptr;
  const auto& items = sections_[size_t(ip.section)].items;
  if (ip.row < 0 || ip.row >= int64_t(items.size())) return nullptr;
  return items[size_t(ip.row)];
}

LayoutAttributesRef CollectionViewFlowLayout::flowAttributesForSupplementaryView(const std::string& kind,
                                                                                 const IndexPath& ip) const {
  if (ip.section < 0 || ip.section >= int64_t(sections_.size())) return nullptr;
  const Section& sec = sections_[size_t(ip.section)];
  // Only the section of the index path matters here; the row is ignored. The answer is null when
  // the section was prepared without a header.
  if (kind == kCollectionElementKindSectionHeader) return sec.header;
  if (kind == kCollectionElementKindSectionFooter) return sec.footer;
  return nullptr;
}

std::vector<LayoutAttributesRef> CollectionViewFlowLayout::layoutAttributesForElementsInRect(const image::Rect& r) {
  return flowAttributesForElementsInRect(r);
}

LayoutAttributesRef CollectionViewFlowLayout::layoutAttributesForItem(const IndexPath& ip) {
  return flowAttributesForItem(ip);
}

LayoutAttributesRef CollectionViewFlowLayout::layoutAttributesForSupplementaryView(const std::string& kind,
                                                                                   const IndexPath& ip) {
  return flowAttributesForSupplementaryView(kind, ip);
}

}  // namespace plat::ui
