// plat::ui::TraitCollection: what a view's environment is: the interface
// idiom and the display scale (plat::device's answers), size classes and the
// person's text size. The main screen's traits are read once.
#pragma once

#include <string>

namespace plat::ui {

enum class SizeClass { kUnspecified = 0, kCompact = 1, kRegular = 2 };

struct TraitCollection {
  int idiom = 2;  // 0 phone, 1 tablet, 2 TV
  double displayScale = 1;
  SizeClass horizontalSizeClass = SizeClass::kRegular;
  SizeClass verticalSizeClass = SizeClass::kRegular;
  std::string textSize = "large";  // see Font.h's textSizeMultiplier

  // The main screen's.
  static const TraitCollection& main();
  friend bool operator==(const TraitCollection&, const TraitCollection&) = default;
};

}  // namespace plat::ui
