// BWCollectionViewFlowLayoutAttributes: the application's flags of a cell
// or header: a header floating at the guide (and pushed partly off the top
// by the next one, its frame before pinning in naturalRect), a cell whose
// swipe actions are open and whether it draws its separator.
#pragma once

#include <string>

#include "platform/ui/CollectionViewLayoutAttributes.h"

class BWCollectionViewFlowLayoutAttributes : public plat::ui::CollectionViewLayoutAttributes {
 public:
  BWCollectionViewFlowLayoutAttributes() = default;

  bool isFloating() const { return floating_; }
  void setFloating(bool on) { floating_ = on; }
  bool isPartiallyOffTheTop() const { return partiallyOffTheTop_; }
  void setPartiallyOffTheTop(bool on) { partiallyOffTheTop_ = on; }
  bool isOpen() const { return open_; }
  void setOpen(bool on) { open_ = on; }
  bool showsSeperator() const { return showsSeperator_; }
  void setShowsSeperator(bool on) { showsSeperator_ = on; }
  const plat::image::Rect& naturalRect() const { return naturalRect_; }
  void setNaturalRect(const plat::image::Rect& rect) { naturalRect_ = rect; }

  plat::ui::LayoutAttributesRef copy() const override;
  bool isEqual(const plat::ui::CollectionViewLayoutAttributes& other) const override;
  uint64_t hash() const override;
  std::string description() const;

 private:
  bool floating_ = false, partiallyOffTheTop_ = false, open_ = false, showsSeperator_ = false;
  plat::image::Rect naturalRect_;
};
