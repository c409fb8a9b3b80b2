// BWTVCreateStationButtonCollectionViewCellDelegate: hears the create-station
// button of the stations' section pressed. Main thread.
#pragma once

namespace plat::ui {
class Button;
}  // namespace plat::ui

class BWTVCreateStationButtonCollectionViewCell;

class BWTVCreateStationButtonCollectionViewCellDelegate {
 public:
  virtual ~BWTVCreateStationButtonCollectionViewCellDelegate() = default;
  virtual void buttonCellDidSelectButton(BWTVCreateStationButtonCollectionViewCell& cell, plat::ui::Button& button) = 0;
};
