// BWPlaylistSettingsPodcastGroupCell: a podcast's row in a station's
// settings: artwork and title only. Whatever style it is asked for, it is
// made in the default style, so it has no detail text.
#pragma once

#include <string>

#include "podcasts/Source/Classes/Views/BWTableViewCell.h"

class BWPlaylistSettingsPodcastGroupCell : public BWTableViewCell {
  PLAT_UI_CLASS(BWPlaylistSettingsPodcastGroupCell)
 public:
  explicit BWPlaylistSettingsPodcastGroupCell(plat::ui::TableViewCellStyle ignored = {},
                                              std::string reuseIdentifier = "");
};
