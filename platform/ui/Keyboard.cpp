/*
 * Packs a keyboard's end frame into a notification's user information and reads it back, both in
 * the order x, y, width, height.
 */
#include "platform/ui/Keyboard.h"

namespace plat::ui {

ValueRef keyboardFrameUserInfo(const image::Rect& frameEnd) {
  auto info = Value::dictionary();
  info->setEntry(kKeyboardFrameEndUserInfoKey,
                 Value::array({Value::float64(frameEnd.origin.x), Value::float64(frameEnd.origin.y),
                               Value::float64(frameEnd.size.width), Value::float64(frameEnd.size.height)}));
  return info;
}

std::optional<image::Rect> keyboardFrameEnd(const ValueRef& userInfo) {
  if (!userInfo || !userInfo->is(Kind::Dictionary)) return std::nullopt;
  const ValueRef frame = userInfo->entry(kKeyboardFrameEndUserInfoKey);
  if (!frame || !frame->is(Kind::Array) || frame->size() != 4) return std::nullopt;
  double v[4] = {};
  // One missing or non-numeric element rejects the whole frame, so callers never get a rectangle
  // that is partly zeros.
  for (size_t i = 0; i < 4; ++i)
    if (!frame->elements()[i] || !frame->elements()[i]->numberAs(v[i])) return std::nullopt;
  return image::makeRect(v[0], v[1], v[2], v[3]);
}

}  // namespace plat::ui
