#include "platform/ui/Window.h"

namespace plat::ui {

PLAT_UI_REGISTER_CLASS(Window, "View");

Window::Window(image::Rect frame) : View(frame) {}

void Window::makeKeyAndVisible() {
  key_ = true;
  setHidden(false);
}

}  // namespace plat::ui
