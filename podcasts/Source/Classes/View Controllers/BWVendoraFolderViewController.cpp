/*
 * Lists mirrored stations one level at a time and opens a screen for the row tapped. The
 * constructor turns the given station into a predicate and sort order for the base list, and a tap
 * on a folder builds another screen of this class from that folder. Taps and committed deletes
 * share lastSelectedIndexPath_, which holds controller paths, while the table's callbacks bring
 * table paths that must be converted first.
 */
#include "podcasts/Source/Classes/View Controllers/BWVendoraFolderViewController.h"

#include "platform/ui/NavigationController.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutViewController.h"

PLAT_UI_REGISTER_CLASS(BWVendoraFolderViewController, "BWStationsViewController");

// The base class is initialised before playlistUuid_ exists, so the predicate is built from the
// station argument. A null station gives an empty uuid and id 0, and leaves the title and
// playlistUuid_ unset.
BWVendoraFolderViewController::BWVendoraFolderViewController(const BWPlaylist& station)
    : BWStationsViewController(BWPlaylist::kEntityName,
                               predicateForStation(station ? station.uuid() : std::string(),
                                                   station ? station.mediaLibraryId() : 0),
                               folderSortDescriptors()) {
  VendoraFoldersAreNotRefreshable();
  if (station) {
    playlistUuid_ = station.uuid();
    setTitle(station.title());
  }
  setFolder(true);
  // Row -1 equals no real row, so a delete committed before any tap changes no selection.
  lastSelectedIndexPath_ = {0, -1};
}

plat::objectgraph::PredicateRef BWVendoraFolderViewController::predicateForStation(const std::string& uuid,
                                                                                  int64_t mediaLibraryId) {
  // At the top level an id of 0 marks a station that is not mirrored. Id 11 with parent 0 is
  // listed; id 13 with parent 10 and id 0 with parent 0 are not.
  if (uuid == BWPlaylist::kVendoraFolderUuid)
    return PredicateBWAdditions::format("%K != 0 AND %K = 0", {"mediaLibraryId", "parentMediaLibraryId"});
  return PredicateBWAdditions::format("%K = %lld", {"parentMediaLibraryId", mediaLibraryId});
}

BWFetchedTableViewController::Sorts BWVendoraFolderViewController::folderSortDescriptors() {
  // The uuid settles the order of stations whose titles compare equal.
  return {{"title", true, true}, {"uuid", true}};
}

plat::ui::ViewControllerRef BWVendoraFolderViewController::detailViewControllerForStation(const BWPlaylist& station) {
  if (!station) return nullptr;
  if (station.isFolder()) return plat::ui::ViewController::make<BWVendoraFolderViewController>(station);
  return plat::ui::ViewController::make<BWPlaylistLayoutViewController>(station);
}

void BWVendoraFolderViewController::viewWillDisappear(bool animated) {
  BWStationsViewController::viewWillDisappear(animated);
  setEditing(false, animated);
}

std::optional<plat::ui::TableViewCellEditingStyle> BWVendoraFolderViewController::editingStyleForRow(
    plat::ui::TableView&, const IndexPath& path) {
  const ObjectRef object = objectAtIndexPath(controllerPath(path));
  if (!object) return plat::ui::TableViewCellEditingStyle::kNone;
  bool folder = false;
  // The station is a managed object, so it is read on its context's queue.
  frc()->context()->performAndWait([&] { folder = BWPlaylist(object).isFolder(); });
  return folder ? plat::ui::TableViewCellEditingStyle::kNone : plat::ui::TableViewCellEditingStyle::kDelete;
}

// The station stays in the library: the store it mirrors is not here to
// remove it from.
void BWVendoraFolderViewController::commitEditing(plat::ui::TableView& table, plat::ui::TableViewCellEditingStyle,
                                                  const IndexPath& path) {
  // With a single row there is no neighbour to move to, so the screen is left instead.
  if (fetchedObjects().size() == 1) {
    if (auto* nav = navigationController()) nav->popViewController(true);
    return;
  }
  const IndexPath row = controllerPath(path);
  if (row != lastSelectedIndexPath_) return;
  // The neighbour is the row before, or row 1 for the first: 3 gives 2, 0 gives 1.
  const int64_t before = row.row == 0 ? 1 : row.row - 1;
  lastSelectedIndexPath_ = {0, before};
  didSelectRow(table, tablePath(lastSelectedIndexPath_));
}

void BWVendoraFolderViewController::didSelectRow(plat::ui::TableView&, const IndexPath& path) {
  // Stations sit in table section 1, which is controller section 0; table section 0 holds none of
  // them.
  if (path.section == 0) return;
  lastSelectedIndexPath_ = controllerPath(path);
  const ObjectRef object = objectAtIndexPath(lastSelectedIndexPath_);
  if (!object) return;
  plat::ui::ViewControllerRef screen;
  // Building the screen reads the station's uuid, title and ids, so that too happens on the
  // context's queue.
  frc()->context()->performAndWait([&] { screen = detailViewControllerForStation(BWPlaylist(object)); });
  if (!screen) return;
  lastOpened_ = screen;
  // A folder goes on this stack; a station is the detail, which on this
  // canvas (no split view) is the same stack too.
  if (auto* nav = navigationController()) nav->pushViewController(screen, true);
}
