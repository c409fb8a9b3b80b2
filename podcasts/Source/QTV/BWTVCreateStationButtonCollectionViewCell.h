// BWTVCreateStationButtonCollectionViewCell: the full-width row that
// stands for the stations while there is none: a system button ("new
// station") centred on device pixels. The cell never takes the focus
// itself; its button does, and Select on it tells the delegate. Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Button.h"
#include "platform/ui/CollectionViewCell.h"
#include "podcasts/Source/QTV/BWTVCreateStationButtonCollectionViewCellDelegate.h"

class BWTVCreateStationButtonCollectionViewCell : public plat::ui::CollectionViewCell {
  PLAT_UI_CLASS(BWTVCreateStationButtonCollectionViewCell)
 public:
  static constexpr const char* kButtonTitleKey = "MY_STATIONS_NO_STATIONS_BUTTON";
  static constexpr double kHeight = 100;

  explicit BWTVCreateStationButtonCollectionViewCell(plat::image::Rect frame = {});
  explicit BWTVCreateStationButtonCollectionViewCell(std::weak_ptr<BWTVCreateStationButtonCollectionViewCellDelegate> delegate);

  static std::string reuseIdentifier() { return "BWTVCreateStationButtonCollectionViewCell"; }
  static plat::image::Size sizeForWidth(double width) { return {width, kHeight}; }

  const std::weak_ptr<BWTVCreateStationButtonCollectionViewCellDelegate>& delegate() const { return delegate_; }
  void setDelegate(std::weak_ptr<BWTVCreateStationButtonCollectionViewCellDelegate> delegate) {
    delegate_ = std::move(delegate);
  }
  // Made on first use.
  const std::shared_ptr<plat::ui::Button>& button();

  void prepareForReuse() override;
  void layoutSubviews() override;
  bool canBecomeFocused() const override { return false; }
  std::vector<std::shared_ptr<plat::ui::Responder>> preferredFocusEnvironments() override;

 private:
  void configureSubviews();
  void buttonTapped(plat::ui::Button& button);

  std::weak_ptr<BWTVCreateStationButtonCollectionViewCellDelegate> delegate_;
  std::shared_ptr<plat::ui::Button> button_;
};
