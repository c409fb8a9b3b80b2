// plat::ui::Window: the root view of a screen's tree. The main screen has
// exactly one (Screen::window()), filling it; window points are screen points.
#pragma once

#include "platform/ui/View.h"

namespace plat::ui {

class Window : public View {
  PLAT_UI_CLASS(Window)
 public:
  explicit Window(image::Rect frame = {});
  bool isKeyWindow() const { return key_; }
  void makeKeyAndVisible();

 private:
  bool key_ = false;
};

}  // namespace plat::ui
