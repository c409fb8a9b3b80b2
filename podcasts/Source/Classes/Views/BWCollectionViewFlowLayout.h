// BWCollectionViewFlowLayout: the flow layout of the application's
// collection lists.
//
// On the toolkit's flow layout: section headers float at the guide
// (appliedYOffset) with z-index 3, pushed up partly off the top by the next
// header, else lie in place with z-index 2; in a grid of several columns
// the items of a row share the row's smallest top, a lone last item starts
// in the first column of a centred full row, and around an expanded item
// the other columns stack their items under their own column; cells get
// z-index 1, the open flag of the collection view's swiped item and their
// separator flag. Headers are pinned on each query, over attributes the
// collection view asks for every time and never caches, so there is no
// cache to write them back to and nothing to log about one. The stacked
// columns under an expanded item are computed once per prepare and kept.
// Main thread.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "podcasts/Source/Classes/Views/BWBaseCollectionViewFlowLayout.h"
#include "podcasts/Source/Classes/Views/BWCollectionViewFlowLayoutAttributes.h"

class BWCollectionView;

extern const char* const kBWUnplayedBackgroundCollectionReusableViewKind;

class BWCollectionViewFlowLayout : public BWBaseCollectionViewFlowLayout {
 public:
  static constexpr int64_t kBackgroundZIndex = 0, kCellZIndex = 1, kHeaderZIndex = 2, kFloatingHeaderZIndex = 3;

  BWCollectionViewFlowLayout();

  void prepareLayout() override;
  std::vector<plat::ui::LayoutAttributesRef> layoutAttributesForElementsInRect(const plat::image::Rect& rect) override;
  plat::ui::LayoutAttributesRef layoutAttributesForItem(const plat::ui::IndexPath& indexPath) override;
  plat::ui::LayoutAttributesRef layoutAttributesForSupplementaryView(const std::string& kind,
                                                                     const plat::ui::IndexPath& indexPath) override;

  // The grid rules for one cell's attributes; false (nothing changed) past the section's items.
  virtual bool updateAttributes(BWCollectionViewFlowLayoutAttributes& attributes, const plat::ui::IndexPath& indexPath);
  void updateCellPresentationAttributes(BWCollectionViewFlowLayoutAttributes& attributes);
  // Pins a header at the guide, given the top of the next header.
  static void updateAttributes(BWCollectionViewFlowLayoutAttributes& attributes, double topAlignmentGuide,
                               double lastYOrigin);
  // The toolkit flow layout's own attributes (a copy).
  virtual plat::ui::LayoutAttributesRef superLayoutAttributesForSupplementaryView(const std::string& kind,
                                                                                  const plat::ui::IndexPath& ip);

 protected:
  plat::ui::LayoutAttributesRef makeAttributes() const override;
  BWCollectionView* bwCollectionView() const;

 private:
  int64_t itemCount(int64_t section) const;
  // The top of an item stacked in its column under the expanded one's row.
  double stackedTop(const plat::ui::IndexPath& ip);

  // Kept from one prepare to the next, for one expanded item and column count.
  std::map<plat::ui::IndexPath, double> stackedBottoms_;
  std::pair<std::optional<plat::ui::IndexPath>, uint64_t> stackedFor_;
};
