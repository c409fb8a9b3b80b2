/*
 * Extends the toolkit's copying, comparison, hashing and printing of layout attributes to the
 * application's own flags, so that code holding only the base type keeps and compares them too.
 */
#include "podcasts/Source/Classes/Views/BWCollectionViewFlowLayoutAttributes.h"

#include <memory>

plat::ui::LayoutAttributesRef BWCollectionViewFlowLayoutAttributes::copy() const {
  // Built as the derived type: a copy made through a base reference keeps the flags and
  // naturalRect_.
  return std::make_shared<BWCollectionViewFlowLayoutAttributes>(*this);
}

bool BWCollectionViewFlowLayoutAttributes::isEqual(const plat::ui::CollectionViewLayoutAttributes& other) const {
  // Null for the toolkit's plain attributes, which therefore never compare equal.
  const auto* o = dynamic_cast<const BWCollectionViewFlowLayoutAttributes*>(&other);
  return o && CollectionViewLayoutAttributes::isEqual(other) && floating_ == o->floating_ &&
         partiallyOffTheTop_ == o->partiallyOffTheTop_ && open_ == o->open_ && showsSeperator_ == o->showsSeperator_ &&
         naturalRect_ == o->naturalRect_;
}

uint64_t BWCollectionViewFlowLayoutAttributes::hash() const {
  // partiallyOffTheTop_ and naturalRect_ are compared but not hashed: equal objects still hash
  // alike, while two that differ only there share a hash.
  uint64_t h = CollectionViewLayoutAttributes::hash();
  h = h * 31 + (floating_ ? 1 : 0);
  h = h * 31 + (open_ ? 1 : 0);
  h = h * 31 + (showsSeperator_ ? 1 : 0);
  return h + 923521;
}

std::string BWCollectionViewFlowLayoutAttributes::description() const {
  // Appended piece by piece: GCC's restrict check misreads chains of string additions.
  const auto& f = frame;
  std::string out = "<";
  out += category == plat::ui::CollectionElementCategory::kCell ? std::string("cell") : elementKind;
  out += ' ';
  out += indexPath.toString();
  out += " frame (";
  out += std::to_string(f.origin.x);
  out += ' ';
  out += std::to_string(f.origin.y);
  out += "; ";
  out += std::to_string(f.size.width);
  out += ' ';
  out += std::to_string(f.size.height);
  out += ") zIndex ";
  out += std::to_string(zIndex);
  out += "> Floating ";
  out += std::to_string(int(floating_));
  out += ", Open ";
  out += std::to_string(int(open_));
  out += ", Shows Seperator ";
  out += std::to_string(int(showsSeperator_));
  return out;
}
