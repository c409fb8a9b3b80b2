// plat::ui::CollectionReusableView: an element a collection view shows and
// reuses by identifier (a supplementary view; cells derive from it).
// applyLayoutAttributes() takes the layout's attributes each time the view
// is placed: the frame, alpha, hidden and z-index (the layer's z position,
// so higher elements draw above); subclasses read their own attributes
// there. prepareForReuse() runs when the view is handed out again.
#pragma once

#include <string>

#include "platform/ui/CollectionViewLayoutAttributes.h"
#include "platform/ui/View.h"

namespace plat::ui {

class CollectionView;

class CollectionReusableView : public View {
  PLAT_UI_CLASS(CollectionReusableView)
 public:
  explicit CollectionReusableView(image::Rect frame = {});

  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  void setReuseIdentifier(std::string identifier) { reuseIdentifier_ = std::move(identifier); }
  virtual void prepareForReuse() {}
  virtual void applyLayoutAttributes(const CollectionViewLayoutAttributes& attributes);
  const LayoutAttributesRef& appliedAttributes() const { return applied_; }

  CollectionView* collectionView() const { return collectionView_; }
  // Set by the collection view while the view shows an element.
  void setCollectionView(CollectionView* view) { collectionView_ = view; }

 private:
  std::string reuseIdentifier_;
  CollectionView* collectionView_ = nullptr;
  LayoutAttributesRef applied_;
};

}  // namespace plat::ui
