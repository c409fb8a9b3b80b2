/*
 * Builds the settings groups for one station from library records and writes each edit back,
 * looking the station or record up again by uuid for every write. Row callbacks hold the screen
 * weakly and lead to the update methods, which save inside a context block and only then raise the
 * sync flag and tell the delegate. Podcast rows sit one place below the "add" row, and the removal
 * code relies on that offset. The chooser's result takes a longer path: read on the main thread,
 * saved on the private context, then shown back on the main queue.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWPlaylistSettingsViewController.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Format.h"
#include "platform/ui/AlertCenter.h"
#include "platform/ui/NavigationController.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/QTV/BWVIRazeviveAndStationsViewController.h"
#include "podcasts/Source/BWConstants.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWImageStore.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWPlaylistSettingsPodcastGroupCell.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWTextSetting.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSelectPodcastListViewController.h"
#include "podcasts/Source/QTV/BWTVStationSelectPodcastsListViewController.h"

PLAT_UI_REGISTER_CLASS(BWPlaylistSettingsViewController, "BWTVGenericSettingsViewController");

// The TV podcasts-and-stations screen pushes this one by name.
[[maybe_unused]] static const bool kSettingsScreenMade = [] {
  // Runs during static initialization; the bool exists only so that this call has an initializer
  // to run in.
  BWVIRazeviveAndStationsViewController::setSettingsScreenMaker(
      BWVIRazeviveAndStationsViewController::kStationSettingsClass,
      [](const std::string& uuid) { return plat::ui::ViewControllerRef(plat::ui::ViewController::make<BWPlaylistSettingsViewController>(uuid)); });
  return true;
}();

namespace {

using Ops = ManagedObjectContextBWAdditions;

std::string L(std::string_view key) { return RWLocalization::string(key); }

// Option rows carry uint64_t values, so the elements are converted while being copied. A negative
// value would wrap to a very large one.
template <typename T>
std::vector<uint64_t> unsignedValues(const std::vector<T>& values) {
  return std::vector<uint64_t>(values.begin(), values.end());
}

}  // namespace

BWPlaylistSettingsViewController::BWPlaylistSettingsViewController(std::string playlistUuid)
    : playlistUuid_(std::move(playlistUuid)) {
  // The name must match the one cellClassForSettingType returns for podcast rows.
  registerCellClass("BWPlaylistSettingsPodcastGroupCell",
                    [](plat::ui::TableViewCellStyle style, const std::string& reuseIdentifier) {
                      auto cell = plat::ui::View::make<BWPlaylistSettingsPodcastGroupCell>(style, reuseIdentifier);
                      cell->init();
                      return cell;
                    });
}

BWPlaylistSettingsViewController::~BWPlaylistSettingsViewController() = default;

// Reads the station once and makes a fresh controller from it, both at load and after a sync. When
// the library has no such station, the title is blank and the choices start at 0, so the screen
// still has its three groups.
std::shared_ptr<BWSettingsController> BWPlaylistSettingsViewController::newSettingsController() {
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  // The callbacks end up in settings that this screen owns, addSetting_ among them. A strong
  // pointer here would form a cycle and keep the screen alive.
  std::weak_ptr<ViewController> weak = self();
  // The static cast holds because the weak pointer was taken from this screen's own self().
  // Callers must still test the result, which is null once the screen is gone.
  auto me = [weak]() { return std::static_pointer_cast<BWPlaylistSettingsViewController>(weak.lock()); };
  std::shared_ptr<BWSettingsGroup> station, include, podcasts;
  ctx->performAndWait([&] {
    BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_);
    BWPodcastPlaylistSettings defaults = p ? p.defaultSettings() : BWPodcastPlaylistSettings();

    std::shared_ptr<BWSetting> title = BWSetting::textSettingWithInitialValue(p ? p.title() : "", L("TITLE_PLACEHOLDER"), "title",
                                                        [me](const plat::ValueRef& v) {
                                                          auto s = me();
                                                          if (s && v && v->is(plat::Kind::String)) s->updateTitle(v->str());
                                                        });
    auto orders = BWOptionsDescription::optionsWithLongTitles(
        BWPlaylist::containerOrderOptionArray(false), BWPlaylist::containerOrderOptionArray(true),
        unsignedValues(BWPlaylist::containerOrderOptionValues()));
    auto order = BWSetting::optionSettingWithTitle(L("Play Order"), L("PLAY_ORDER_HEADER"),
                                                   p ? uint64_t(p.containerOrder()) : 0, orders, "order",
                                                   [me](uint64_t v) {
                                                     if (auto s = me()) s->updateContainerOrder(int32_t(v));
                                                   });
    station = BWSettingsGroup::groupWithTitle(L("Station"), "", BWSettingsGroup::Settings{title, std::shared_ptr<BWSetting>(order)});

    // The station's own choice: every count but "follow the default".
    auto longs = BWPodcastPlaylistSettings::episodesOptionArray(false, 0);
    auto shorts = BWPodcastPlaylistSettings::episodesOptionArray(true, 0);
    auto values = unsignedValues(BWPodcastPlaylistSettings::episodesOptionValues());
    // The first entry leaves all three lists together, because titles and values are matched by
    // position; dropping it from one alone would shift every choice. The lists must not be empty,
    // since begin() is erased unchecked.
    longs.erase(longs.begin());
    shorts.erase(shorts.begin());
    values.erase(values.begin());
    std::shared_ptr<BWSetting> episodes = BWSetting::optionSettingWithTitle(
        L("Episodes Header"), L("Episodes Header"), defaults ? uint64_t(defaults.episodesToShow()) : 0,
        BWOptionsDescription::optionsWithLongTitles(std::move(longs), std::move(shorts), std::move(values)), "episodes",
        [me](uint64_t v) {
          if (auto s = me()) s->updateSetting("episodesToShow", plat::Value::int64(int64_t(v)));
        });
    std::shared_ptr<BWSetting> media = BWSetting::optionSettingWithTitle(
        L("Media Type"), L("Media Type"), defaults ? uint64_t(defaults.mediaType()) : 0,
        BWOptionsDescription::optionsWithLongTitles(BWPodcastPlaylistSettings::mediaOptionArray(false),
                                                    BWPodcastPlaylistSettings::mediaOptionArray(true),
                                                    unsignedValues(BWPodcastPlaylistSettings::mediaOptionValues())),
        "type", [me](uint64_t v) {
          if (auto s = me()) s->updateSetting("mediaType", plat::Value::int64(int64_t(v)));
        });
    // The switch is the inverse of the stored flag: showPlayedEpisodes set means the switch starts
    // off, and turning it on writes 0. The initial value and the callback must keep the same
    // inversion.
    std::shared_ptr<BWSetting> played = BWSetting::switchSettingWithTitle(L("Played Episodes"), !(defaults && defaults.showPlayedEpisodes()),
                                                    "played", [me](bool on) {
                                                      if (auto s = me()) s->updateSetting("showPlayedEpisodes",
                                                                                          plat::Value::int64(on ? 0 : 1));
                                                    });
    include = BWSettingsGroup::groupWithTitle(L("Include"), "", BWSettingsGroup::Settings{episodes, media, played});
  });
  // Kept in a member because podcastRows puts this same setting at the top each time it builds the
  // rows. It has to be assigned before the podcasts group below can be asked for them.
  addSetting_ = BWSetting::buttonSettingWithTitle(L("Add Podcasts"), titleForCurrentPodcasts(), kAddIdentifier, [me] {
    if (auto s = me()) s->showAddPodcastsSheet();
  });
  // The group is given a function, not a finished list, so that reloading it can read the
  // station's podcasts again.
  podcasts = BWSettingsGroup::groupWithTitle(L("PODCASTS_HEADER"), "", [me]() -> BWSettingsGroup::Settings {
    auto s = me();
    return s ? s->podcastRows() : BWSettingsGroup::Settings{};
  });
  auto controller = std::make_shared<BWSettingsController>();
  controller->setGroups({{kStationGroup, station}, {kIncludeGroup, include}, {kPodcastsGroup, podcasts}});
  controller->setOrder({kStationGroup, kIncludeGroup, kPodcastsGroup});
  return controller;
}

// The "add" row comes first, so the podcast at index i stands in row i + 1; removePodcastAtIndex
// and commitEditing count on this. With no station in the library, the "add" row is the only one.
BWSettingsGroup::Settings BWPlaylistSettingsViewController::podcastRows() {
  BWSettingsGroup::Settings rows{addSetting_};
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  std::weak_ptr<ViewController> weak = self();
  ctx->performAndWait([&] {
    BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_);
    if (!p) return;
    BWPodcastPlaylistSettings defaults = p.defaultSettings();
    // Passed to the option titles below, which here keep the "follow the default" entry that the
    // station's own episodes setting leaves out. It is 0 when the station has no default settings.
    const int64_t stationChoice = defaults ? defaults.episodesToShow() : 0;
    const auto records = p.settings();
    for (const BWPodcast& podcast : p.podcasts()) {
      // The last record of this podcast in this station.
      BWPodcastPlaylistSettings record;
      // There is no break, so a later match replaces an earlier one. Records without a podcast are
      // passed over.
      for (const auto& r : records)
        if (r.podcast() && r.podcast().uuid() == podcast.uuid()) record = r;
      // The value 6 means that the podcast follows the station, and updateShowSetting reads it the
      // same way. A record with tracksDefault set shows 6 whatever count it stores; one without it
      // and with a count of 3 shows 3; a podcast with no record shows 0.
      const uint64_t value = !record ? 0 : record.tracksDefault() ? 6 : uint64_t(record.episodesToShow());
      auto options = BWOptionsDescription::optionsWithLongTitles(
          BWPodcastPlaylistSettings::episodesOptionArray(false, stationChoice),
          BWPodcastPlaylistSettings::episodesOptionArray(true, stationChoice),
          unsignedValues(BWPodcastPlaylistSettings::episodesOptionValues()), {},
          [](uint64_t) { return L("Include"); });
      // The callback keeps the uuid, not the record, because it runs later and updateShowSetting
      // looks the record up on its own context. An empty uuid, for a podcast without a record,
      // makes that method return without a change.
      const std::string recordUuid = record ? record.uuid() : std::string();
      auto row = BWSetting::optionSettingWithTitle(
          podcast.title(), podcast.title(), value, std::move(options), podcast.uuid(), [weak, recordUuid](uint64_t v) {
            if (auto s = std::static_pointer_cast<BWPlaylistSettingsViewController>(weak.lock()))
              s->updateShowSetting(int64_t(v), recordUuid);
          });
      rows.push_back(row);
    }
  });
  return rows;
}

// Gives the "add" row its value. A station with 3 of the library's 12 podcasts reads "3 of 12",
// before localization; one that includes all podcasts gets a fixed text, and the counts are not
// fetched. A missing station counts as 0 podcasts.
std::string BWPlaylistSettingsViewController::titleForCurrentPodcasts() {
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  std::string text;
  ctx->performAndWait([&] {
    BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_);
    if (p && p.includesAllPodcasts()) {
      text = L("PODCAST_ALL");
      return;
    }
    const int64_t mine = p ? int64_t(p.podcasts().size()) : 0;
    const int64_t all = int64_t(BWPodcast::countOfPodcasts(*ctx));
    text = plat::text::format(RWLocalization::format("%@ of %@"), RWAccessibilityLocalizedNumber(mine),
                              RWAccessibilityLocalizedNumber(all));
  });
  return text;
}

// Changes just the value of the "add" row and leaves the podcast rows alone. Does nothing until
// there is a settings controller.
void BWPlaylistSettingsViewController::updatePodcastCount() {
  if (settingsController())
    settingsController()->setValue(plat::Value::string(titleForCurrentPodcasts()), kAddIdentifier, kPodcastsGroup);
}

// The lookup and the write share one block, and the save belongs to that block, so it is done when
// this returns. The result says only that the station was found, not that the write changed
// something; updateSetting and removePodcastAtIndex keep flags of their own for that.
bool BWPlaylistSettingsViewController::writeStation(
    const std::function<void(BWPlaylist&)>& write) {
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  bool found = false;
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_);
    if (!p) return;
    found = true;
    write(p);
  });
  return found;
}

// To be called after the write's block has returned, so that a delegate reading the library finds
// the saved values.
void BWPlaylistSettingsViewController::markSyncAndTell() {
  BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
  if (auto d = delegate()) d->playlistSettingsDidChangeSetting(*this);
}

// Tells the delegate before raising the sync flag, the reverse of markSyncAndTell.
void BWPlaylistSettingsViewController::updateTitle(const std::string& title) {
  if (!writeStation([&](BWPlaylist& p) { p.setTitle(title); })) return;
  if (auto d = delegate()) d->playlistSettingsDidChangeSetting(*this);
  BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
}

void BWPlaylistSettingsViewController::updateContainerOrder(int32_t order) {
  if (!writeStation([&](BWPlaylist& p) {
        // needsUpdate marks this one station, while the flag raised by markSyncAndTell is a single
        // one on the shared sync controller. Both are set for a change of order.
        p.setInt32("containerOrder", order);
        p.setNeedsUpdate(true);
      }))
    return;
  markSyncAndTell();
}

// Writes to the station's default settings, not to the station itself; the key is the name of the
// attribute. A null value is written as 0.
void BWPlaylistSettingsViewController::updateSetting(const std::string& key, const plat::ValueRef& value) {
  int64_t n = 0;
  if (value) value->numberAs(n);
  bool hasDefaults = false;
  const bool found = writeStation([&](BWPlaylist& p) {
    BWPodcastPlaylistSettings defaults = p.defaultSettings();
    if (!defaults) return;
    hasDefaults = true;
    // This key has a setter of its own that takes a bool; the other keys are stored as plain
    // integers.
    if (key == "showPlayedEpisodes") defaults.setShowPlayedEpisodes(n != 0);
    else defaults.setInt64(key, n);
    defaults.setNeedsUpdate(true);
    // Each podcast's record is handed the changed defaults within the same block, so defaults and
    // records are saved together. This must come after the new value is set, or the records would
    // be given the old one.
    for (const auto& record : p.settings()) record.takeValuesFromDefaultSettings(defaults);
  });
  // A station without default settings took no change, so neither sync nor the delegate hears of
  // it.
  if (!found || !hasDefaults) return;
  markSyncAndTell();
}

// Does not go through writeStation because it starts from the uuid of a podcast's record and
// reaches the station from there, if at all.
void BWPlaylistSettingsViewController::updateShowSetting(int64_t value, const std::string& settingsUuid) {
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  bool found = false;
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    if (settingsUuid.empty()) return;
    BWPodcastPlaylistSettings record = BWPodcastPlaylistSettings::podcastPlaylistSettingsForUuid(*ctx, settingsUuid);
    if (!record) return;
    found = true;
    // Choosing 6 ties the podcast to the station again and hands the record the station's values;
    // choosing 3, say, unties it and stores 3 as its own count.
    if (value == 6) {
      record.setTracksDefault(true);
      // If the station or its defaults are missing, the record is still marked as following, but
      // no values are taken over.
      if (BWPlaylist station = record.playlist())
        if (BWPodcastPlaylistSettings defaults = station.defaultSettings()) record.takeValuesFromDefaultSettings(defaults);
    } else {
      record.setTracksDefault(false);
    }
    record.setEpisodesToShow(value);
    record.setNeedsUpdate(true);
  });
  if (!found) return;
  markSyncAndTell();
}

// Compares what the table shows with what the library holds before removing, since the two can
// differ after a sync. Success removes the single row; otherwise the group is reloaded.
void BWPlaylistSettingsViewController::removePodcastAtIndex(uint64_t index) {
  auto controller = settingsController();
  auto group = controller ? controller->groupWithIdentifier(kPodcastsGroup) : nullptr;
  std::string rowUuid;
  // The offset of 1 skips the "add" row. With that row and 3 podcasts there are 4 settings: index
  // 2 reads row 3, while index 3 fails the test, as 4 < 4 is false, and leaves rowUuid empty.
  if (group && index + 1 < group->groupSettings().size()) rowUuid = group->groupSettings()[index + 1]->identifier();
  bool removed = false;
  const bool found = writeStation([&](BWPlaylist& p) {
    const auto podcasts = p.podcasts();
    if (index >= podcasts.size() || rowUuid.empty() || podcasts[index].uuid() != rowUuid) return;
    // A station that has lost a podcast no longer includes them all. If this stayed set,
    // titleForCurrentPodcasts would go on showing the "all" text instead of the count.
    p.setIncludesAllPodcasts(false);
    p.removePodcast(podcasts[index]);
    removed = true;
  });
  if (!removed) {
    // The row no longer names the podcast at its place: show the station as it is.
    if (controller) controller->reloadGroupWithIdentifier(kPodcastsGroup);
    if (found) updatePodcastCount();
    return;
  }
  BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
  // The controller needs no null check here: removed is true only if rowUuid was filled, and that
  // took a group from this controller. The row goes before the count is refreshed.
  controller->removeSettingAtIndex(index + 1, kPodcastsGroup);
  updatePodcastCount();
  if (auto d = delegate()) d->playlistSettingsDidChangeSetting(*this);
}

// The stored flag is the opposite of the argument: grouped = true stores ungroupedList = false,
// and the delegate is also given the ungrouped value. The news goes out as a layout change, not as
// a setting change.
void BWPlaylistSettingsViewController::_updateUngroupedListSetting(bool grouped) {
  if (!writeStation([&](BWPlaylist& p) {
        p.setUngroupedList(!grouped);
        p.setNeedsUpdate(true);
      }))
    return;
  BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
  if (auto d = delegate()) d->playlistSettingsDidChangeLayout(*this, !grouped);
}

// Copies the station's name, "all" flag and podcast uuids into a new chooser, which then works on
// its own set. Nothing is written until saveNewPlaylists reads that set back.
void BWPlaylistSettingsViewController::showAddPodcastsSheet() {
  std::string title;
  bool all = false;
  auto uuids = std::make_shared<BWTVStationSelectPodcastsListViewController::UuidSet>();
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_);
    if (!p) return;
    title = p.title();
    all = p.includesAllPodcasts();
    for (const BWPodcast& podcast : p.podcasts()) uuids->insert(podcast.uuid());
  });
  auto chooser = plat::ui::ViewController::make<BWTVStationSelectPodcastsListViewController>();
  // This pointer shares ownership with self() but points at the save-delegate base of this object.
  chooser->setSaveDelegate(std::shared_ptr<BWPlaylistSelectPodcastListViewControllerSaveDelegate>(self(), this));
  chooser->setPlaylistName(title);
  chooser->setPodcastUuids(uuids);
  chooser->setAllPodcastsSelected(all);
  chooser->setPlaylistUuid(playlistUuid_);
  // Kept because saveNewPlaylists takes no arguments and has to find the selection here. Opening
  // the sheet again replaces it.
  chooser_ = chooser;
  if (auto* nav = navigationController()) nav->pushViewController(chooser, true);
}

// Works in three steps: the selection is copied on the main thread, the station is changed and
// saved on the private context, and the screen is refreshed back on the main queue. It returns
// before the save is done.
void BWPlaylistSettingsViewController::saveNewPlaylists() {
  if (!chooser_) return;
  // Read here, on the main thread: the chooser's set is its own to change.
  const auto chosen = chooser_->podcastUuids() ? *chooser_->podcastUuids()
                                               : BWTVStationSelectPodcastsListViewController::UuidSet();
  const bool all = chooser_->allPodcastsSelected();
  const std::string uuid = playlistUuid_;
  std::weak_ptr<ViewController> weak = self();
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  // Everything is captured by value, because the block runs after this method has returned. The
  // screen goes in only as a weak pointer, so a pending save does not keep it alive.
  ctx->perform([ctx, chosen, all, uuid, weak] {
    BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, uuid);
    if (!p) return;
    std::vector<std::string> list(chosen.begin(), chosen.end());
    std::vector<BWPodcast> podcasts;
    // Fetching by uuid drops chosen podcasts that the library no longer has, and the sort
    // descriptors set the order in which the station receives the rest.
    for (const auto& o : Ops::objectsInEntity(*ctx, BWPodcast::kEntityName,
                                              PredicateBWAdditions::format("%K in %@", {"uuid", list}),
                                              BWLibrary::currentPodcastSortDescriptors()))
      podcasts.emplace_back(o);
    // With A and B in the station and B and C chosen, A is taken off here, and the list set next
    // holds B and C.
    for (const BWPodcast& old : p.podcasts())
      if (!chosen.count(old.uuid())) p.removePodcast(old);
    p.setPodcasts(podcasts);
    p.setIncludesAllPodcasts(all);
    p.setNeedsUpdate(true);
    // perform, unlike performBlockAndWaitWithSave, is given no save of its own here, so the
    // changes are saved explicitly. This comes before the hop to the main queue, so that the
    // reload there finds them stored.
    Ops::saveInCurrentBlock(*ctx);
    plat::SerialQueue::main()->async([weak] {
      // The screen may have closed while the private context was at work, so it is locked only
      // now, on the main queue.
      auto screen = std::static_pointer_cast<BWPlaylistSettingsViewController>(weak.lock());
      if (!screen) return;
      BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
      if (auto controller = screen->settingsController()) controller->reloadGroupWithIdentifier(kPodcastsGroup);
      screen->updatePodcastCount();
      if (auto d = screen->delegate()) d->playlistSettingsDidChangeSetting(*screen);
    });
  });
}

// The selection lives in the chooser, so a tap is passed on to it. Lists of another kind are
// ignored.
void BWPlaylistSettingsViewController::sourceListDidSelectItemUuid(BWBasePodcastListViewController& list,
                                                                   const std::string& uuid, const plat::ui::IndexPath&) {
  if (auto* chooser = dynamic_cast<BWPlaylistSelectPodcastListViewController*>(&list)) chooser->togglePodcastUuid(uuid);
}

// Only asks for confirmation; the deletion itself is up to the block set by the owner, and without
// one no alert appears. If the station is gone, the question shows an empty name.
void BWPlaylistSettingsViewController::deletePlaylist() {
  if (!deleteBlock_) return;
  std::string title;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_)) title = p.title();
  });
  plat::ui::Alert alert;
  alert.title = plat::text::format(RWLocalization::format("Delete the \"%@\" station?"), title);
  // The order matters: Cancel is action 0 and Delete Station is action 1. The handler below tests
  // for 1, and viewWillTransitionToSize answers with 0.
  alert.actions.push_back({L("Cancel"), plat::ui::AlertAction::Style::kCancel});
  alert.actions.push_back({L("Delete Station"), plat::ui::AlertAction::Style::kDestructive});
  // Copied so that a confirmed deletion still runs if the screen has gone or the member has been
  // replaced in the meantime.
  auto block = deleteBlock_;
  std::weak_ptr<ViewController> weak = self();
  // A nonzero id means that the confirmation is still open; the handler sets it back to 0
  // whichever button is chosen.
  deleteAlertId_ = plat::ui::AlertCenter::shared().present(std::move(alert), [block, weak](size_t action,
                                                                                           const std::vector<std::string>&) {
    if (auto s = std::static_pointer_cast<BWPlaylistSettingsViewController>(weak.lock())) s->deleteAlertId_ = 0;
    if (action == 1 && block) block();
  });
}

void BWPlaylistSettingsViewController::viewWillTransitionToSize(plat::image::Size size,
                                                                plat::ui::TransitionCoordinator& coordinator) {
  BWTVGenericSettingsViewController::viewWillTransitionToSize(size, coordinator);
  if (deleteAlertId_) {
    // The confirmation goes, as its cancel.
    const uint64_t id = deleteAlertId_;
    deleteAlertId_ = 0;
    (void)plat::ui::AlertCenter::shared().answer(id, 0);
  }
}

void BWPlaylistSettingsViewController::viewDidLoad() {
  BWTVGenericSettingsViewController::viewDidLoad();
  setSettingsController(newSettingsController());
}

void BWPlaylistSettingsViewController::viewWillAppear(bool animated) {
  BWTVGenericSettingsViewController::viewWillAppear(animated);
  selectAppearancePathIfNecessary();
}

// Selects the preset row once. The path is copied and cleared first, so a later appearance does
// not select it again.
void BWPlaylistSettingsViewController::selectAppearancePathIfNecessary() {
  if (!appearancePath_) return;
  const plat::ui::IndexPath path = *appearancePath_;
  appearancePath_.reset();
  // Lowered only for the length of the call, so that code run by didSelectRow can tell this
  // selection from a user's tap.
  userDriven_ = false;
  didSelectRow(tableView(), path);
  userDriven_ = true;
}

std::optional<std::string> BWPlaylistSettingsViewController::cellClassForSettingType(
    int32_t type, const std::string& groupIdentifier) const {
  // The "add" row is in the same group but is a button, so it falls through to the base class's
  // choice.
  if (type == BWSetting::kOption && groupIdentifier == kPodcastsGroup) return "BWPlaylistSettingsPodcastGroupCell";
  return BWTVGenericSettingsViewController::cellClassForSettingType(type, groupIdentifier);
}

// The base class fills in the cell first; the accessory and the artwork are then added for the
// podcasts group alone.
void BWPlaylistSettingsViewController::configureCell(plat::ui::TableViewCell& cell, const plat::ui::IndexPath& path,
                                                     const std::shared_ptr<BWSetting>& setting,
                                                     const std::string& groupIdentifier) {
  BWTVGenericSettingsViewController::configureCell(cell, path, setting, groupIdentifier);
  if (groupIdentifier != kPodcastsGroup) return;
  if (setting->identifier() == kAddIdentifier) {
    cell.setAccessoryType(plat::ui::TableViewCellAccessory::kDisclosureIndicator);
    return;
  }
  if (setting->type() != BWSetting::kOption) return;
  const plat::image::Size size = podcastImageSize();
  auto store = BWImageStore::defaultStore();
  // A podcast row's identifier is the podcast's uuid, which serves as the key of its artwork too.
  auto image = store->imageForKeySize(setting->identifier(), size);
  std::string name = setting->identifier();
  // Image and name change together, so the name given to the image view always belongs to the
  // picture shown. The default image is not checked and may be null as well.
  if (!image) {
    image = store->imageForKeySize(BWConstants::kLibraryDefaultImageKey, size);
    name = BWConstants::kLibraryDefaultImageKey;
  }
  cell.imageView()->setImage(image, name);
}

// Allows deletion of podcast rows only. A path with no setting, such as one from before a reload,
// is refused.
bool BWPlaylistSettingsViewController::canEditRow(plat::ui::TableView&, const plat::ui::IndexPath& path) {
  auto setting = settingAtIndexPath(path);
  return setting && groupIdentifierForSection(path.section) == kPodcastsGroup && setting->identifier() != kAddIdentifier;
}

void BWPlaylistSettingsViewController::commitEditing(plat::ui::TableView& table,
                                                     plat::ui::TableViewCellEditingStyle style,
                                                     const plat::ui::IndexPath& path) {
  // The row test keeps the subtraction below from going under zero, which as uint64_t would become
  // a huge index. Row 3 becomes podcast index 2.
  if (style != plat::ui::TableViewCellEditingStyle::kDelete || !canEditRow(table, path) || path.row < 1) return;
  removePodcastAtIndex(uint64_t(path.row - 1));
}

void BWPlaylistSettingsViewController::syncControllerOperationCompleted() {
  // Before the view is loaded there is nothing to replace, and viewDidLoad will read the synced
  // data itself.
  if (isViewLoaded()) setSettingsController(newSettingsController());
}

bool BWPlaylistSettingsViewController::textFieldShouldReturn(plat::ui::TextField& field) {
  // The return key ends editing and puts the keyboard away; false declines the field's default
  // handling of the key.
  field.resignFirstResponder();
  return false;
}

// Stays null when the library has no station with this uuid.
plat::ValueRef BWPlaylistSettingsViewController::metricDataSource() const {
  plat::ValueRef out;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, playlistUuid_)) out = p.metricsContentIdentifier();
  });
  return out;
}
