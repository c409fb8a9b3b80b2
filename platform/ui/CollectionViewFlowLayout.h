// plat::ui::CollectionViewFlowLayout: items in rows that flow down the
// collection view, section after section (vertical scrolling only).
//
// A section is its header (headerReferenceSize's height, full width), its
// inset, its rows and its footer. A row takes items while they fit the width
// inside the inset with minimumInteritemSpacing between them (one at least);
// rows are minimumLineSpacing apart, each as tall as its tallest item. The
// rows' alignment: ordinary rows and the last row of a section each by
// their horizontal option (kStart, kCenter: the items at the minimum spacing
// as one block, kEnd, kJustify: the spacing stretched to fill, a lone item
// at the start), items inside a row by the vertical option. Sizes: the flow
// delegate's (CollectionViewDelegateFlowLayout, the collection view's
// delegate when it is one), else itemSize; with an estimatedItemSize the
// estimate stands until the shown cell measures itself (sizeThatFits), which
// invalidates that item only.
//
// flowAttributes...() answer the layout's own attributes, before anything a
// subclass adjusts: shared, to be copied before changing. The rectangle
// query finds its first row by binary search, so it costs the elements in
// the rectangle, not the collection's size. Main thread.
#pragma once

#include <map>
#include <optional>
#include <vector>

#include "platform/ui/Button.h"  // EdgeInsets
#include "platform/ui/CollectionViewLayout.h"

namespace plat::ui {

class CollectionViewFlowLayout;

enum class FlowLayoutHorizontalAlignment { kStart = 0, kCenter = 1, kEnd = 2, kJustify = 3 };
enum class FlowLayoutVerticalAlignment { kTop = 0, kCenter = 1, kBottom = 2 };

extern const char* const kCollectionElementKindSectionHeader;
extern const char* const kCollectionElementKindSectionFooter;

class CollectionViewDelegateFlowLayout {
 public:
  virtual ~CollectionViewDelegateFlowLayout() = default;
  virtual std::optional<image::Size> sizeForItem(CollectionView&, CollectionViewFlowLayout&, const IndexPath&) {
    return std::nullopt;
  }
  virtual std::optional<EdgeInsets> insetForSection(CollectionView&, CollectionViewFlowLayout&, int64_t) {
    return std::nullopt;
  }
  virtual std::optional<double> minimumLineSpacingForSection(CollectionView&, CollectionViewFlowLayout&, int64_t) {
    return std::nullopt;
  }
  virtual std::optional<double> minimumInteritemSpacingForSection(CollectionView&, CollectionViewFlowLayout&, int64_t) {
    return std::nullopt;
  }
  virtual std::optional<image::Size> referenceSizeForHeader(CollectionView&, CollectionViewFlowLayout&, int64_t) {
    return std::nullopt;
  }
  virtual std::optional<image::Size> referenceSizeForFooter(CollectionView&, CollectionViewFlowLayout&, int64_t) {
    return std::nullopt;
  }
};

class CollectionViewFlowLayout : public CollectionViewLayout {
 public:
  CollectionViewFlowLayout() = default;

  image::Size itemSize() const { return itemSize_; }
  void setItemSize(image::Size size);
  image::Size estimatedItemSize() const { return estimatedItemSize_; }
  void setEstimatedItemSize(image::Size size);
  double minimumLineSpacing() const { return lineSpacing_; }
  void setMinimumLineSpacing(double spacing);
  double minimumInteritemSpacing() const { return interitemSpacing_; }
  void setMinimumInteritemSpacing(double spacing);
  EdgeInsets sectionInset() const { return sectionInset_; }
  void setSectionInset(const EdgeInsets& inset);
  image::Size headerReferenceSize() const { return headerSize_; }
  void setHeaderReferenceSize(image::Size size);
  image::Size footerReferenceSize() const { return footerSize_; }
  void setFooterReferenceSize(image::Size size);
  FlowLayoutHorizontalAlignment commonRowAlignment() const { return commonRow_; }
  FlowLayoutHorizontalAlignment lastRowAlignment() const { return lastRow_; }
  FlowLayoutVerticalAlignment rowVerticalAlignment() const { return vertical_; }
  void setRowAlignment(FlowLayoutHorizontalAlignment common, FlowLayoutHorizontalAlignment last,
                       FlowLayoutVerticalAlignment vertical);

  // The section values the layout uses (the delegate's, else its own).
  EdgeInsets insetForSection(int64_t section) const;
  double lineSpacingForSection(int64_t section) const;
  double interitemSpacingForSection(int64_t section) const;

  void prepareLayout() override;
  image::Size collectionViewContentSize() const override { return contentSize_; }
  std::vector<LayoutAttributesRef> layoutAttributesForElementsInRect(const image::Rect& rect) override;
  LayoutAttributesRef layoutAttributesForItem(const IndexPath& indexPath) override;
  LayoutAttributesRef layoutAttributesForSupplementaryView(const std::string& kind,
                                                           const IndexPath& indexPath) override;
  void invalidateLayoutWithContext(const CollectionViewLayoutInvalidationContext& context) override;
  bool shouldInvalidateForMeasuredSize(const IndexPath& indexPath, image::Size measured) override;

  std::vector<LayoutAttributesRef> flowAttributesForElementsInRect(const image::Rect& rect) const;
  LayoutAttributesRef flowAttributesForItem(const IndexPath& indexPath) const;
  LayoutAttributesRef flowAttributesForSupplementaryView(const std::string& kind, const IndexPath& indexPath) const;
  int64_t numberOfSections() const { return int64_t(sections_.size()); }
  int64_t numberOfItems(int64_t section) const;

 protected:
  // A new, empty attributes object of the layout's class.
  virtual LayoutAttributesRef makeAttributes() const;

 private:
  struct Section {
    LayoutAttributesRef header, footer;
    std::vector<LayoutAttributesRef> items;
  };
  struct Band {  // a header, a row or a footer, in vertical order
    double top, bottom;
    int64_t section;
    size_t first, count;  // items of a row; count 0 for a header or footer
    bool footer;
  };
  CollectionViewDelegateFlowLayout* flowDelegate() const;
  image::Size sizeForItem(const IndexPath& ip) const;

  image::Size itemSize_{50, 50}, estimatedItemSize_, headerSize_, footerSize_;
  double lineSpacing_ = 10, interitemSpacing_ = 10;
  EdgeInsets sectionInset_;
  FlowLayoutHorizontalAlignment commonRow_ = FlowLayoutHorizontalAlignment::kJustify;
  FlowLayoutHorizontalAlignment lastRow_ = FlowLayoutHorizontalAlignment::kStart;
  FlowLayoutVerticalAlignment vertical_ = FlowLayoutVerticalAlignment::kCenter;

  std::vector<Section> sections_;
  std::vector<Band> bands_;
  std::map<IndexPath, image::Size> measured_;
  image::Size contentSize_;
};

}  // namespace plat::ui
