// BWTVStationPlusButtonCollectionViewCell: the plus tile after the
// stations, which starts a new station: the lifting plus view over the
// square tile and, only while focused, the "new station" text right under
// it (the tile does not clip it). Main thread.
#pragma once

#include <memory>
#include <string>

#include "platform/ui/CollectionViewCell.h"
#include "platform/ui/Label.h"
#include "podcasts/Source/QTV/BWTVStationsPlusButtonView.h"

class BWTVStationPlusButtonCollectionViewCell : public plat::ui::CollectionViewCell {
  PLAT_UI_CLASS(BWTVStationPlusButtonCollectionViewCell)
 public:
  static constexpr const char* kNewStationKey = "NEW_PLAYLIST_ALERT";

  explicit BWTVStationPlusButtonCollectionViewCell(plat::image::Rect frame = {});

  static std::string reuseIdentifier() { return "BWTVStationPlusButtonCollectionViewCell"; }

  const std::shared_ptr<BWTVStationsPlusButtonView>& plusButtonView() const { return plusButtonView_; }
  // Made on first use.
  const std::shared_ptr<plat::ui::Label>& newStationLabel();

  void didUpdateFocus(const plat::ui::FocusUpdateContext& context,
                      plat::ui::FocusAnimationCoordinator& coordinator) override;
  void layoutSubviews() override;

 private:
  void addPlusButtonView();
  void addNewStationLabel();

  std::shared_ptr<BWTVStationsPlusButtonView> plusButtonView_;
  std::shared_ptr<plat::ui::Label> newStationLabel_;
};
