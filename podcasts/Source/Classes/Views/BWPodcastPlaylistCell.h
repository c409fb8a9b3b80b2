// BWPodcastPlaylistCell: the podcast row of a station's choose-podcasts
// sheet: a check mark while added, and, while disabled, a half-transparent
// white cover over the whole cell that takes the touches away. Disabling
// does not dim the labels or the artwork as the base cell does. Main thread.
#pragma once

#include "podcasts/Source/Classes/Views/BWPodcastTableViewCell.h"

class BWPodcastPlaylistCell : public BWPodcastTableViewCell {
  PLAT_UI_CLASS(BWPodcastPlaylistCell)
 public:
  explicit BWPodcastPlaylistCell(plat::ui::TableViewCellStyle style = plat::ui::TableViewCellStyle::kDefault,
                                 std::string reuseIdentifier = "");

  bool isAdded() const { return added_; }
  void setAdded(bool added);
  // Replaces the base cell's enabled state (its flag is left as it was).
  void setEnabled(bool enabled);
  const plat::ui::ViewRef& disabledView() const { return disabledView_; }

  void layoutSubviews() override;
  void prepareForReuse() override;

 private:
  plat::ui::ViewRef disabledView_;
  bool added_ = false;
};
