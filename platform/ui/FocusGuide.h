// plat::ui::FocusGuide: an invisible rectangle that takes part in focus
// searches and hands focus on to its preferred environments (FocusEngine.h),
// to reach views no straight move would find. It draws nothing and is never
// focused itself.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/View.h"

namespace plat::ui {

class FocusGuide : public View {
  PLAT_UI_CLASS(FocusGuide)
 public:
  using View::View;

  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  // Not owned.
  void setPreferredFocusEnvironments(const std::vector<std::shared_ptr<Responder>>& environments);
  std::vector<std::shared_ptr<Responder>> preferredFocusEnvironments() override;

  // Guides take no touches.
  ViewRef hitTest(image::Point) override { return nullptr; }

 private:
  bool enabled_ = true;
  std::vector<std::weak_ptr<Responder>> preferred_;
};

}  // namespace plat::ui
