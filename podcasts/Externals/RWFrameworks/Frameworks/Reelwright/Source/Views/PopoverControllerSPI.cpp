/*
 * Both setters write the same key, so the later call replaces the earlier style. The getter starts
 * from 0 and reads that key back, which makes 0 the answer for an untouched controller.
 */
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Views/PopoverControllerSPI.h"

namespace {
constexpr const char* kStyleKey = "popoverBackgroundStyle";
}

void PopoverControllerSPI::spi_setPopoverBackgroundStyleCream(plat::ui::ViewController& p) {
  p.setAssociatedValue(kStyleKey, plat::Value::int64(kCream));
}

void PopoverControllerSPI::spi_setPopoverBackgroundStyleClear(plat::ui::ViewController& p) {
  p.setAssociatedValue(kStyleKey, plat::Value::int64(kClear));
}

int64_t PopoverControllerSPI::popoverBackgroundStyle(const plat::ui::ViewController& p) {
  int64_t style = 0;
  if (auto v = p.associatedValue(kStyleKey).value) v->numberAs(style);
  return style;
}
