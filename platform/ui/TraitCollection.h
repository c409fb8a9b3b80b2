// plat::ui::TraitCollection: what a view's environment is: the interface
// idiom and the display scale (plat::device's answers), size classes, the
// person's text size and the interface style. The main screen's traits are
// read once; the screen itself sets no style (0): the screens that own views
// set one on their controller's traits or on a view (View.h).
#pragma once

#include <cstdint>
#include <string>

namespace plat::ui {

enum class SizeClass { kUnspecified = 0, kCompact = 1, kRegular = 2 };

struct TraitCollection {
  int idiom = 2;  // 0 phone, 1 tablet, 2 TV
  double displayScale = 1;
  SizeClass horizontalSizeClass = SizeClass::kRegular;
  SizeClass verticalSizeClass = SizeClass::kRegular;
  std::string textSize = "large";  // see Font.h's textSizeMultiplier
  // 0 unspecified, 1 dark, 2 light.
  int64_t userInterfaceStyle = 0;

  // The main screen's.
  static const TraitCollection& main();
  friend bool operator==(const TraitCollection&, const TraitCollection&) = default;
};

}  // namespace plat::ui
