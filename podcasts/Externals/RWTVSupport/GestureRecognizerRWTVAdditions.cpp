/*
 * Turns a platform press code into the one press type a recognizer may read.
 */
#include "podcasts/Externals/RWTVSupport/GestureRecognizerRWTVAdditions.h"

std::optional<plat::ui::Press::Type> GestureRecognizerRWTVAdditions::pressTypeForCode(int code) {
  using T = plat::ui::Press::Type;
  switch (code) {
    case 0: return T::kUp;
    case 1: return T::kDown;
    case 2: return T::kLeft;
    case 3: return T::kRight;
    case 4: return T::kSelect;
    case 5: return T::kMenu;
    case 6: return T::kPlayPause;
    default: return std::nullopt;
  }
}

void GestureRecognizerRWTVAdditions::restrict(plat::ui::GestureRecognizer& recognizer, int pressType) {
  if (auto type = pressTypeForCode(pressType)) {
    recognizer.setAllowedPressTypes({*type});
  } else {
    // The empty list is set outright, because skipping the call would leave the recognizer with
    // whatever press types it was constructed with.
    recognizer.setAllowedPressTypes({});
  }
}
