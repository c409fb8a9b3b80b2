#include "podcasts/Source/Classes/Views/BWCollectionViewFlowLayoutAttributes.h"

#include <memory>

plat::ui::LayoutAttributesRef BWCollectionViewFlowLayoutAttributes::copy() const {
  return std::make_shared<BWCollectionViewFlowLayoutAttributes>(*this);
}

bool BWCollectionViewFlowLayoutAttributes::isEqual(const plat::ui::CollectionViewLayoutAttributes& other) const {
  const auto* o = dynamic_cast<const BWCollectionViewFlowLayoutAttributes*>(&other);
  return o && CollectionViewLayoutAttributes::isEqual(other) && floating_ == o->floating_ &&
         partiallyOffTheTop_ == o->partiallyOffTheTop_ && open_ == o->open_ && showsSeperator_ == o->showsSeperator_ &&
         naturalRect_ == o->naturalRect_;
}

uint64_t BWCollectionViewFlowLayoutAttributes::hash() const {
  uint64_t h = CollectionViewLayoutAttributes::hash();
  h = h * 31 + (floating_ ? 1 : 0);
  h = h * 31 + (open_ ? 1 : 0);
  h = h * 31 + (showsSeperator_ ? 1 : 0);
  return h + 923521;
}

std::string BWCollectionViewFlowLayoutAttributes::description() const {
  const auto& f = frame;
  return "<" + std::string(category == plat::ui::CollectionElementCategory::kCell ? "cell" : elementKind) + " " +
         indexPath.toString() + " frame (" + std::to_string(f.origin.x) + " " + std::to_string(f.origin.y) + "; " +
         std::to_string(f.size.width) + " " + std::to_string(f.size.height) + ") zIndex " + std::to_string(zIndex) +
         "> Floating " + std::to_string(int(floating_)) + ", Open " + std::to_string(int(open_)) +
         ", Shows Seperator " + std::to_string(int(showsSeperator_));
}
