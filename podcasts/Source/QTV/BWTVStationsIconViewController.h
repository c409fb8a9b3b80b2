// BWTVStationsIconViewController: the faded large station icon of the
// station settings screen's left pane. The icon stays centred across the
// pane and in the vertical middle of the parent screen, so it lines up with
// the screen rather than with the pane's own height. Main thread.
#pragma once

#include <memory>
#include <mutex>

#include "platform/ui/ImageView.h"
#include "platform/ui/ViewController.h"

class BWTVStationsIconViewController : public plat::ui::ViewController {
  PLAT_UI_CLASS(BWTVStationsIconViewController)
 public:
  static constexpr const char* kIconImageName = "large_station_icon";
  static constexpr double kIconAlpha = 0.3;

  // Null until the view has loaded.
  // Read and written whole under a lock, so another thread sees the old or the new view.
  std::shared_ptr<plat::ui::ImageView> iconImageView() const {
    std::lock_guard lock(iconLock_);
    return iconImageView_;
  }
  void setIconImageView(std::shared_ptr<plat::ui::ImageView> view) {
    std::lock_guard lock(iconLock_);
    iconImageView_ = std::move(view);
  }

  // Centres the icon: half the own view's width, half the parent's view height.
  void viewWillLayoutSubviews();

 protected:
  void loadView() override;
  void viewDidLoad() override;

 private:
  mutable std::mutex iconLock_;
  std::shared_ptr<plat::ui::ImageView> iconImageView_;
};
