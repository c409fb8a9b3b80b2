#include "podcasts/Source/Classes/View Controllers/Settings/BWPlaylistSettingsPodcastGroupCell.h"

PLAT_UI_REGISTER_CLASS(BWPlaylistSettingsPodcastGroupCell, "BWTableViewCell");
