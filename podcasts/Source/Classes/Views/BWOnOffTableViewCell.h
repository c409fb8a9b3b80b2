// BWOnOffTableViewCell: the TV's on-off setting row: the value as "Yes" or
// "No" in the detail text, with neither a switch nor the base cell's
// selected background and separator.
// BWPodcastPlaylistSheetHeaderView: the header of a station's podcast sheet:
// "All Podcasts Button" and a switch whose changes (and setOn) reach action.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/Label.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWSwitchCell.h"
#include "podcasts/Source/Classes/Views/BWSwitch.h"

class BWOnOffTableViewCell : public BWSwitchCell {
  PLAT_UI_CLASS(BWOnOffTableViewCell)
 public:
  explicit BWOnOffTableViewCell(std::string reuseIdentifier = "")
      : BWSwitchCell(plat::ui::TableViewCellStyle::kValue1, std::move(reuseIdentifier)) {}
  void setupCell() override {}
  void toggleOn(bool on) override;
};

class BWPodcastPlaylistSheetHeaderView : public plat::ui::View {
  PLAT_UI_CLASS(BWPodcastPlaylistSheetHeaderView)
 public:
  using Action = std::function<void(BWPodcastPlaylistSheetHeaderView&, bool)>;
  explicit BWPodcastPlaylistSheetHeaderView(plat::image::Rect frame = {});

  bool on() const { return on_; }
  void setOn(bool on);
  void setAction(Action action) { action_ = std::move(action); }
  const std::shared_ptr<BWSwitch>& toggle() const { return switch_; }
  const std::shared_ptr<plat::ui::Label>& title() const { return title_; }
  const plat::ui::ViewRef& separator() const { return separator_; }
  void buttonTapped();
  void layoutSubviews() override;

 private:
  plat::ui::ViewRef separator_;
  std::shared_ptr<BWSwitch> switch_;
  std::shared_ptr<plat::ui::Label> title_;
  bool on_ = false;
  Action action_;
};
