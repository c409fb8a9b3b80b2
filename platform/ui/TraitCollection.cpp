#include "platform/ui/TraitCollection.h"

#include "platform/device/Hardware.h"

namespace plat::ui {

const TraitCollection& TraitCollection::main() {
  static const TraitCollection traits = [] {
    TraitCollection t;
    t.idiom = device::interfaceIdiom();
    const double scale = device::mainScreenScale();
    t.displayScale = scale >= 1 && scale <= 4 ? scale : 1;
    // A phone is compact across; tablets and the TV are regular both ways.
    t.horizontalSizeClass = t.idiom == 0 ? SizeClass::kCompact : SizeClass::kRegular;
    return t;
  }();
  return traits;
}

}  // namespace plat::ui
