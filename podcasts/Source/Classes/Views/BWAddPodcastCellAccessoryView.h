// BWAddPodcastCellAccessoryView: the add-state checkbox of a podcast row: a
// button filling the view that shows the checked or unchecked mark, dims
// when disabled, keeps its look while highlighted and leaves the touches to
// the row.
#pragma once

#include <memory>

#include "platform/ui/Button.h"
#include "podcasts/Source/Classes/Views/BWPodcastCellAccessoryView.h"

class BWAddPodcastCellAccessoryView : public BWPodcastCellAccessoryView {
  PLAT_UI_CLASS(BWAddPodcastCellAccessoryView)
 public:
  explicit BWAddPodcastCellAccessoryView(plat::image::Rect frame = {});

  const std::shared_ptr<plat::ui::Button>& button() const { return button_; }
  bool isAdded() const { return added_; }
  void setAdded(bool added);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

  plat::image::Size sizeThatFits(plat::image::Size size) const override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<plat::ui::Button> button_;
  bool added_ = false, enabled_ = false;
};
