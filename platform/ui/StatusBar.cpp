/*
 * Returns a constant empty rectangle without consulting the screen or a window.
 */
#include "platform/ui/StatusBar.h"

namespace plat::ui {

image::Rect StatusBar::frame() { return image::makeRect(0, 0, 0, 0); }

}  // namespace plat::ui
