// plat::ui keyboard frames: what an on-screen keyboard tells the process when
// its frame is about to change. kKeyboardWillChangeFrameNotification goes to
// the process's local notification centre with {"frameEnd": [x, y, width,
// height]}, the frame the keyboard ends at, in the main screen's points.
//
// The toolkit draws no on-screen keyboard (text comes from the remote's
// presses or the control socket), so nothing here posts it; observers see it
// only when a caller posts a frame, as tests do. Main thread.
#pragma once

#include <optional>

#include "platform/image/Geometry.h"
#include "platform/value/Value.h"

namespace plat::ui {

inline constexpr const char* kKeyboardWillChangeFrameNotification = "plat.ui.KeyboardWillChangeFrame";
inline constexpr const char* kKeyboardFrameEndUserInfoKey = "frameEnd";

// The user information that carries an end frame.
ValueRef keyboardFrameUserInfo(const image::Rect& frameEnd);
// The end frame a notification's user information carries; none when absent
// or not four numbers.
std::optional<image::Rect> keyboardFrameEnd(const ValueRef& userInfo);

}  // namespace plat::ui
