// BWTVStationPlaceholderViewController: the right-hand pane of a station's
// split screen while no episode row has the focus: the large station icon,
// the same for every station, faded to 0.3, 640 x 640 at (90, 136). Main
// thread.
#pragma once

#include <memory>

#include "platform/image/Image.h"
#include "platform/ui/ViewController.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"

namespace plat::ui {
class ImageView;
}  // namespace plat::ui

class BWTVStationPlaceholderViewController : public plat::ui::ViewController {
  PLAT_UI_CLASS(BWTVStationPlaceholderViewController)
 public:
  static constexpr const char* kIconImageName = "large_station_icon";
  static constexpr double kIconAlpha = 0.3;
  static constexpr double kIconX = 90;
  static constexpr double kIconY = 136;
  static constexpr double kIconSize = 640;

  explicit BWTVStationPlaceholderViewController(const BWPlaylist& station);

  const BWPlaylist& station() const { return station_; }
  void setStation(const BWPlaylist& station);
  // Made on first use and kept.
  const std::shared_ptr<plat::ui::ImageView>& imageView();

  void viewDidLayoutSubviews();
  static plat::image::ImageRef fetchArtwork();

 protected:
  void loadView() override;
  void viewDidLoad() override;
  void update();

 private:
  BWPlaylist station_;
  std::shared_ptr<plat::ui::ImageView> imageView_;
};
