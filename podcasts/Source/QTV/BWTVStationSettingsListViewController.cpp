/*
 * Extends the playlist settings screen with a last section that holds a single delete row, and
 * passes the other sections to the base class except for their row heights. The row's setting is
 * only a placeholder: this class supplies its cell, header line and selection itself. Selecting it
 * asks for confirmation in an alert, and the destructive answer removes or hides the station and
 * then pops the navigation stack. The alert's handler can run after the screen has gone, so it
 * holds the screen weakly.
 */
#include "podcasts/Source/QTV/BWTVStationSettingsListViewController.h"

#include "platform/text/Format.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/NavigationController.h"
#include "platform/ui/Screen.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWSetting.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWSettingsGroup.h"
#include "podcasts/Source/QTV/BWTVDeleteTableViewCell.h"
#include "podcasts/Source/QTV/ViewBWTVAdditions.h"

PLAT_UI_REGISTER_CLASS(BWTVStationSettingsListViewController, "BWPlaylistSettingsViewController");

BWTVStationSettingsListViewController::BWTVStationSettingsListViewController(std::string playlistUuid)
    : BWPlaylistSettingsViewController(std::move(playlistUuid)) {}

// Two pixels expressed in points: at scale 1 this is 2, at scale 2 it is 1.
double BWTVStationSettingsListViewController::deleteHeaderHeight() { return 2 / plat::ui::Screen::main().scale(); }

void BWTVStationSettingsListViewController::viewDidLoad() {
  BWPlaylistSettingsViewController::viewDidLoad();
  tableView().setTableFooterView(std::make_shared<plat::ui::View>(plat::image::makeRect(0, 0, 1, kFooterHeight)));
}

std::shared_ptr<BWSettingsController> BWTVStationSettingsListViewController::newSettingsController() {
  auto controller = BWPlaylistSettingsViewController::newSettingsController();
  // Empty title and empty action, because the setting only makes the section count one row.
  // cellForRow draws that row and didSelectRow handles it before the base class could run the
  // action.
  auto remove = BWSetting::buttonSettingWithTitle("", "", [] {});
  auto groups = controller->groups();
  groups[kDeleteGroup] = BWSettingsGroup::groupWithTitle("", "", BWSettingsGroup::Settings{remove});
  controller->setGroups(std::move(groups));
  auto order = controller->order();
  // Appending makes the delete group the last section. kDeleteSection has to equal that position,
  // since the table methods recognise the row by section number and not by group; adding a group
  // to the order means checking both.
  order.push_back(kDeleteGroup);
  controller->setOrder(std::move(order));
  return controller;
}

std::shared_ptr<plat::ui::TableViewCell> BWTVStationSettingsListViewController::cellForRow(plat::ui::TableView& table,
                                                                                           const plat::ui::IndexPath& path) {
  if (path.section == kDeleteSection) return plat::ui::View::make<BWTVDeleteTableViewCell>();
  return BWPlaylistSettingsViewController::cellForRow(table, path);
}

std::optional<double> BWTVStationSettingsListViewController::heightForRow(plat::ui::TableView&,
                                                                          const plat::ui::IndexPath& path) {
  // The delete row takes the ordinary height too; only the podcasts row differs.
  return path.section == kPodcastsSection ? kPodcastRowHeight : kRowHeight;
}

std::optional<double> BWTVStationSettingsListViewController::heightForHeader(plat::ui::TableView& table,
                                                                             int64_t section) {
  if (section == kDeleteSection) return deleteHeaderHeight();
  return BWPlaylistSettingsViewController::heightForHeader(table, section);
}

plat::ui::ViewRef BWTVStationSettingsListViewController::viewForHeader(plat::ui::TableView& table, int64_t section) {
  if (section != kDeleteSection) return BWPlaylistSettingsViewController::viewForHeader(table, section);
  auto line = std::make_shared<plat::ui::View>(plat::image::makeRect(0, 0, 1, 1));
  line->setBackgroundColor(ViewBWTVAdditions::bw_separatorColor(table));
  return line;
}

void BWTVStationSettingsListViewController::didSelectRow(plat::ui::TableView& table, const plat::ui::IndexPath& path) {
  if (path.section == kDeleteSection) {
    showDeleteStationUI();
    return;
  }
  BWPlaylistSettingsViewController::didSelectRow(table, path);
}

void BWTVStationSettingsListViewController::showDeleteStationUI() {
  std::string title;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    // The title is copied out while on the context's queue. If the station is no longer found it
    // stays empty, and the question is still asked.
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid())) title = p.title();
  });
  plat::ui::Alert alert;
  // The title is an argument of the question, never a format of its own.
  alert.title = plat::text::format(RWLocalization::format("Delete the \"%@\" station?"), title);
  alert.actions.push_back({RWLocalization::string("Cancel"), plat::ui::AlertAction::Style::kCancel});
  // Second in the list, so its index is 1, the value the handler compares with. Reordering the
  // actions would change which answer deletes.
  alert.actions.push_back({RWLocalization::string("Delete Station"), plat::ui::AlertAction::Style::kDestructive});
  std::weak_ptr<ViewController> weak = self();
  deleteAlert_ = plat::ui::AlertCenter::shared().present(std::move(alert), [weak](size_t action,
                                                                                  const std::vector<std::string>&) {
    auto screen = std::static_pointer_cast<BWTVStationSettingsListViewController>(weak.lock());
    if (!screen) return;
    screen->deleteAlert_ = 0;
    // Done for either answer, so cancelling does not leave the row selected, and before the
    // deletion, which pops this screen. The locked pointer keeps the screen alive until the
    // handler ends.
    if (screen->isViewLoaded()) screen->tableView().deselectRow({kDeleteSection, 0}, true);
    if (action == 1) screen->deleteStation();
  });
}

void BWTVStationSettingsListViewController::deleteStation() {
  BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  const std::string uuid = playlistUuid();
  ManagedObjectContextBWAdditions::performBlockAndWaitWithSave(*ctx, [&] {
    // Looked up again by uuid, as the station may have gone while the alert was open. In that case
    // the block changes nothing, but the screen is still popped.
    BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, uuid);
    if (!p) return;
    // Both conditions must hold for hiding: an editable built-in station keeps its record and is
    // marked hidden, while one that is only editable, such as a station that is not built in, is
    // deleted.
    if (p.isEditable() && p.isBuiltIn())
      p.setHidden(true);
    else
      BWPlaylist::deletePlaylist(*ctx, p);
  });
  // The stack that holds the settings split screen goes back to its root.
  // (Shown alone, the table's own stack does.)
  plat::ui::NavigationController* inner = navigationController();
  // Climbs from this table's stack to its parent and then to the stack around that parent. If
  // either step finds nothing, the inner stack is popped instead; with no stack at all, nothing is
  // popped.
  plat::ui::ViewController* split = inner ? inner->parentViewController() : nullptr;
  plat::ui::NavigationController* outer = split ? split->navigationController() : nullptr;
  if (auto* nav = outer ? outer : inner) nav->popToRootViewController(true);
}
