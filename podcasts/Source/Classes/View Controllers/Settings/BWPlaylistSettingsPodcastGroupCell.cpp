/*
 * Registers the podcast row's cell class by name and builds it, dropping the requested style and
 * passing only the reuse identifier on.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWPlaylistSettingsPodcastGroupCell.h"

PLAT_UI_REGISTER_CLASS(BWPlaylistSettingsPodcastGroupCell, "BWTableViewCell");

BWPlaylistSettingsPodcastGroupCell::BWPlaylistSettingsPodcastGroupCell(plat::ui::TableViewCellStyle,
                                                                       std::string reuseIdentifier)
    : BWTableViewCell(plat::ui::TableViewCellStyle::kDefault, std::move(reuseIdentifier)) {}
