#include "podcasts/Source/Classes/View Controllers/BWOTGAddPodcastViewController.h"

#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Views/BWPodcastTableViewCell.h"

PLAT_UI_REGISTER_CLASS(BWOTGAddPodcastViewController, "BWBasePodcastListViewController");

void BWOTGAddPodcastViewController::configureCell(plat::ui::TableViewCell& cell, const ObjectRef& object,
                                                  const IndexPath&) {
  // The row shows the podcast alone: which of its episodes the station
  // already holds is not shown.
  if (auto* row = dynamic_cast<BWPodcastTableViewCell*>(&cell); row && object) row->updateWithPodcast(BWPodcast(object));
}

void BWOTGAddPodcastViewController::didSelectRow(plat::ui::TableView& table, const IndexPath& path) {
  BWBasePodcastListViewController::didSelectRow(table, path);
  table.deselectRow(path, true);
}
