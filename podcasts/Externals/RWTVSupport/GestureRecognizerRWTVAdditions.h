// GestureRecognizerRWTVAdditions: a remote-button recognizer made in one
// call, by the platform's press code (0 to 3 the arrows, 4 select, 5 menu,
// 6 play/pause). A tap recognizer reports the press's end; a long-press
// recognizer reports state began (1) when the held press is recognized,
// then ended. Main thread.
#pragma once

#include <memory>
#include <optional>

#include "platform/ui/GestureRecognizer.h"

class GestureRecognizerRWTVAdditions {
 public:
  static constexpr int kPressTypeSelect = 4;
  static constexpr int kPressTypePlayPause = 6;

  // The press of a platform code; nullopt for an unknown code.
  static std::optional<plat::ui::Press::Type> pressTypeForCode(int code);

  // A recognizer of class R (a tap or a long press) reading only that
  // press; an unknown code leaves it reading none.
  template <typename R>
  static std::shared_ptr<R> recognizerWithTarget(plat::ui::GestureRecognizer::Action action, int pressType) {
    auto recognizer = std::make_shared<R>(std::move(action));
    restrict(*recognizer, pressType);
    return recognizer;
  }

 private:
  static void restrict(plat::ui::GestureRecognizer& recognizer, int pressType);
};
