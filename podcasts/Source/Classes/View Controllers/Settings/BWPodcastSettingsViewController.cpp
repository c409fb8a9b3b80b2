/*
 * Shows and edits the settings of one podcast, which the screen knows only by uuid and looks up
 * again for each read or write. Loading the view builds the rows and two groups, one synced and
 * one for this device, and then fills them from the database. A choice in a row runs an update
 * method that stores the value and, for most settings, tells the delegate. Refreshing reads the
 * record back into the rows, rebuilds titles that quote an application default, and reloads the
 * table. The same refresh follows a completed sync or a change to a watched default.
 */
#include "podcasts/Source/Classes/View Controllers/Settings/BWPodcastSettingsViewController.h"

#include "platform/dispatch/SerialQueue.h"
#include "platform/text/Format.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/TraitCollection.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWAccessibilityLocalizedNumber.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/QTV/BWVIRazeviveAndStationsViewController.h"
#include "podcasts/Source/Classes/Database/BWEpisode.h"
#include "podcasts/Source/Classes/Database/BWEpisodePredicate.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/AlertViewBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ErrorBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/ManagedObjectBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/PredicateBWAdditions.h"
#include "podcasts/Source/Classes/Store/BWStoreReportingController.h"
#include "podcasts/Source/Classes/Utility/BWDefaultsChangeNotifier.h"
#include "podcasts/Source/Classes/Utility/BWPodcastUtil.h"

PLAT_UI_REGISTER_CLASS(BWPodcastSettingsViewController, "BWTVGenericSettingsViewController");

// The TV podcasts-and-stations screen pushes this one by name.
[[maybe_unused]] static const bool kSettingsScreenMade = [] {
  // Runs while static objects are initialised, so the maker is in place without any explicit call.
  // The bool exists only to give the lambda something to initialise.
  BWVIRazeviveAndStationsViewController::setSettingsScreenMaker(
      BWVIRazeviveAndStationsViewController::kPodcastSettingsClass,
      [](const std::string& uuid) { return plat::ui::ViewControllerRef(plat::ui::ViewController::make<BWPodcastSettingsViewController>(uuid)); });
  return true;
}();

namespace {

using Ops = ManagedObjectContextBWAdditions;

std::string L(std::string_view key) { return RWLocalization::string(key); }

// The index is the stored interval value, from 0 for hourly to 4 for manual. Reordering the keys
// would change the meaning of values already stored.
constexpr const char* kIntervalKeys[] = {"UpdateOncePerHour", "UpdateOncePerSixHours", "UpdateOncePerDay",
                                         "UpdateOncePerWeek", "UpdateManually"};
// The index is the stored limit value, not the number of episodes: 4 is "5 Most Recent" and 6 is
// "1 Day".
constexpr const char* kLimitKeys[] = {"Off",    "1 Most Recent", "2 Most Recent", "3 Most Recent", "5 Most Recent",
                                      "10 Most Recent", "1 Day", "1 Week", "2 Weeks", "1 Month"};
const char* const kWatchedDefaults[] = {"BWPodcastUpdateIntervalDefault", "BWPodcastEpisodeLimitDefaultKey",
                                        "BWPodcastDeletePlayedEpisodesDefaultKey", "BWPodcastAutoDownloadStateDefaultKey"};

// A description whose first row follows the application default: its long
// title "Default (%@)" with the default's title, its short title that title.
// That row's title is the literal "PLACEHOLDER" until a value matches the
// default (the value list begins with the default marker).
std::shared_ptr<BWOptionsDescription> withDefaultRow(std::vector<std::string> titles, std::vector<uint64_t> values,
                                                     uint64_t defaultValue, BWOptionsDescription::TextCallback footer,
                                                     BWOptionsDescription::TextCallback header) {
  // Shifts the titles by one so that they line up with the values, whose slot 0 already holds the
  // default marker.
  titles.insert(titles.begin(), "PLACEHOLDER");
  std::vector<std::string> longTitles = titles, shortTitles = titles;
  // Starts at 1 to pass over the marker. With a limit default of 3, values[4] matches, so the
  // first row's long title becomes "Default (3 Most Recent)" and its short title "3 Most Recent",
  // each in the user's language.
  for (size_t d = 1; d < values.size() && d < titles.size(); ++d) {
    if (values[d] != defaultValue) continue;
    longTitles[0] = plat::text::format(RWLocalization::format("Default (%@)"), longTitles[d]);
    shortTitles[0] = longTitles[d];
    break;
  }
  return BWOptionsDescription::optionsWithLongTitles(std::move(longTitles), std::move(shortTitles), std::move(values),
                                                     std::move(footer), std::move(header));
}

}  // namespace

// Always throws, because the screen can do nothing without a podcast uuid.
BWPodcastSettingsViewController::BWPodcastSettingsViewController() {
  throw BWLibraryException("BWWrongInitializer", "Use -[self init]", nullptr);
}

// Keeps the uuid and no database object, so a podcast deleted while the screen is open simply
// fails the next lookup. The delegate is held weakly and may go away before the screen does.
BWPodcastSettingsViewController::BWPodcastSettingsViewController(
    std::string podcastUuid, std::weak_ptr<BWPodcastSettingsViewControllerDelegate> delegate)
    : uuid_(std::move(podcastUuid)), delegate_(std::move(delegate)) {}

BWPodcastSettingsViewController::~BWPodcastSettingsViewController() {
  // The notifier is made in setupView, so it is null for a screen whose view never loaded.
  if (defaultsNotifier_) defaultsNotifier_->stop();
}

std::string BWPodcastSettingsViewController::headerForOnThisDevice() { return L("LOCAL_DEVICE_SETTINGS_QTV"); }

// The list order is the row order. The settings are null until setupView has made them, so this
// must not be used to build a group before then.
std::vector<std::shared_ptr<BWSetting>> BWPodcastSettingsViewController::settingsForSyncedSettingsGroup() const {
  return {playOrder_, sortOrder_, subscribed_};
}

std::vector<std::shared_ptr<BWSetting>> BWPodcastSettingsViewController::settingsForLocalSettingsGroup() const {
  return {refreshInterval_, limitUnplayed_, deletePlayed_};
}

// Values 0 to 4 give their own title, the default marker gives the default's title, and anything
// else gives an empty string. With a default of 2, the marker's short title is the plain
// once-per-day text and its long title is that text inside the "UpdateDefault" format.
std::string BWPodcastSettingsViewController::stringForUpdateInterval(int64_t value, bool shortTitle,
                                                                     int64_t defaultValue) {
  if (value >= 0 && value <= 4) return L(kIntervalKeys[value]);
  if (value != int64_t(kDefaultMarker)) return {};
  // The default's own title (none for a default outside the table).
  const std::string title = defaultValue >= 0 && defaultValue <= 4 ? L(kIntervalKeys[defaultValue]) : std::string();
  return plat::text::format(shortTitle ? std::string("%@") : RWLocalization::format("UpdateDefault", "%@"), title);
}

std::vector<std::string> BWPodcastSettingsViewController::updateIntervalOptionArray(bool shortTitle,
                                                                                    int64_t defaultValue) {
  std::vector<std::string> out;
  // Walks the value list itself, so title and value at the same index belong together whatever
  // order that list has.
  for (uint64_t v : updateIntervalOptionValues()) out.push_back(stringForUpdateInterval(int64_t(v), shortTitle, defaultValue));
  return out;
}

std::vector<uint64_t> BWPodcastSettingsViewController::updateIntervalOptionValues() {
  return {kDefaultMarker, 0, 1, 2, 3, 4};
}

// Resolves the marker through the application default first; after that only 1 counts as on, and
// every other value gets the "off" text.
std::string BWPodcastSettingsViewController::deletePlayedText(int64_t value) {
  if (value == int64_t(kDefaultMarker)) value = BWPodcast::deletePlayedEpisodesDefaultValue() ? 1 : 0;
  return L(value == 1 ? "DELETE_PLAYED_FOOTER_ON" : "DELETE_PLAYED_FOOTER_OFF");
}

std::shared_ptr<BWOptionsDescription> BWPodcastSettingsViewController::optionsForRefreshInterval() {
  const int64_t d = BWPodcast::updateIntervalDefaultValue();
  // Does not need withDefaultRow, since stringForUpdateInterval already words the marker's row
  // from the default.
  return BWOptionsDescription::optionsWithLongTitles(updateIntervalOptionArray(false, d),
                                                     updateIntervalOptionArray(true, d), updateIntervalOptionValues());
}

std::shared_ptr<BWOptionsDescription> BWPodcastSettingsViewController::optionsForLimitSetting() {
  std::vector<std::string> titles;
  std::vector<uint64_t> values{kDefaultMarker};
  // The bound is the length of kLimitKeys. The values end up with eleven entries and the titles
  // with ten until withDefaultRow adds the first one.
  for (uint64_t v = 0; v < 10; ++v) {
    titles.push_back(L(kLimitKeys[v]));
    values.push_back(v);
  }
  return withDefaultRow(std::move(titles), std::move(values), uint64_t(BWPodcast::episodeLimitDefaultValue()), {},
                        [](uint64_t) { return L("LIMIT_HEADER"); });
}

std::shared_ptr<BWOptionsDescription> BWPodcastSettingsViewController::optionsForDeletePlayedEpisodes() {
  // "On" comes before "Off", so the values run 1, 0 and not in ascending order. Titles and values
  // are paired by position only.
  return withDefaultRow({L("On"), L("Off")}, {kDefaultMarker, 1, 0},
                        BWPodcast::deletePlayedEpisodesDefaultValue() ? 1 : 0,
                        [](uint64_t v) { return deletePlayedText(int64_t(v)); }, {});
}

std::shared_ptr<BWOptionsDescription> BWPodcastSettingsViewController::optionsForDownloadEpisodes() {
  // This setting has its own default marker, different in name from the one the other rows use.
  // Off, new and all are stored as 0, 3 and 1, so the numbers do not follow the row order.
  return withDefaultRow({L("AUTO_DOWNLOAD_OFF"), L("AUTO_DOWNLOAD_NEW"), L("AUTO_DOWNLOAD_ALL")},
                        {kAutoDownloadDefaultMarker, 0, 3, 1}, uint64_t(BWPodcast::autoDownloadDefaultValue()),
                        [](uint64_t v) {
                          // The footer describes the effect and not the row: with a default of 3,
                          // choosing the default row shows the same text as choosing 3.
                          const int64_t resolved = v == kAutoDownloadDefaultMarker
                                                       ? int64_t(BWPodcast::autoDownloadDefaultValue())
                                                       : int64_t(v);
                          return L(resolved == 1   ? "DOWNLOAD_FOOTER_ON"
                                   : resolved == 3 ? "DOWNLOAD_FOOTER_NEW"
                                                   : "DOWNLOAD_FOOTER_OFF");
                        },
                        {});
}

void BWPodcastSettingsViewController::viewDidLoad() {
  BWTVGenericSettingsViewController::viewDidLoad();
  setupView();
}

// The order of the steps matters. The settings must exist before the groups copy their pointers,
// and the groups before refreshSettings, which writes to their footers.
void BWPodcastSettingsViewController::setupView() {
  addPodcastInfoViewHeader();
  tableView().setContentInset({-0.5, 0, 0, 0});

  defaultsNotifier_ = BWDefaultsChangeNotifier::create();
  defaultsNotifier_->setProperties(std::set<std::string>(std::begin(kWatchedDefaults), std::end(kWatchedDefaults)));
  // Held weakly so that neither the notifier's callback nor the row handlers, which are stored
  // inside objects the screen owns, keep the screen alive.
  std::weak_ptr<ViewController> weak = self();
  defaultsNotifier_->addCallback([weak](const std::string&, const plat::ValueRef&, const plat::ValueRef&) {
    // Moves the refresh to the main queue, because it touches the table. The screen is locked only
    // there, as it may be gone by the time the block runs.
    plat::SerialQueue::main()->async([weak] {
      if (auto screen = weak.lock()) static_cast<BWPodcastSettingsViewController&>(*screen).refreshSettings();
    });
  });

  // Newest first is 1 here, matching the newest-to-oldest flag that the handler stores.
  auto play = BWOptionsDescription::optionsWithLongTitles({L("Newest First"), L("Oldest First")},
                                                          {L("Newest First"), L("Oldest First")}, {1, 0});
  // The numbers run the other way from play order: newest on top is 0, because the stored flag
  // says whether the sort is ascending.
  auto sort = BWOptionsDescription::optionsWithLongTitles({L("Newest On Top"), L("Oldest On Top")},
                                                          {L("Newest On Top"), L("Oldest On Top")}, {0, 1});
  // Gives null once the screen is gone. While a handler runs, the returned pointer keeps the
  // screen alive.
  auto me = [weak]() { return std::static_pointer_cast<BWPodcastSettingsViewController>(weak.lock()); };
  playOrder_ = BWSetting::optionSettingWithTitle(L("Play Order"), L("PLAY_ORDER_HEADER"), 0, play, "play",
                                                 [me](uint64_t v) {
                                                   if (auto s = me()) s->updatePlayOrder(v != 0);
                                                 });
  sortOrder_ = BWSetting::optionSettingWithTitle(L("Sort Order"), 0, sort, "sort", [me](uint64_t v) {
    if (auto s = me()) s->updateSort(v != 0);
  });
  subscribed_ = BWSetting::switchSettingWithTitle(L("Subscribed"), false, "subscription", [me](bool on) {
    if (auto s = me()) s->updateSubscription(on);
  });
  // Starts with no options, as do the two rows after it. Their titles quote application defaults,
  // so refreshSettings makes them anew each time.
  refreshInterval_ = BWSetting::optionSettingWithTitle(L("Update-Interval"), 0, nullptr, "update-interval",
                                                       [me](uint64_t v) {
                                                         if (auto s = me()) s->updateIntervalSettingChanged(v);
                                                       });
  limitUnplayed_ = BWSetting::optionSettingWithTitle(L("LIMIT_EPISODES_CELL"), L("LIMIT_EPISODES_NAVBAR"), 0, nullptr,
                                                     "limit-unplayed", [me](uint64_t v) {
                                                       // The default marker is an unsigned constant; the
                                                       // cast turns it into the signed form that is stored
                                                       // and later compared with int64_t(kDefaultMarker).
                                                       if (auto s = me()) s->updateEpisodeLimit(int64_t(v));
                                                     });
  deletePlayed_ = BWSetting::optionSettingWithTitle(L("Delete Played Episodes"), L("Delete Played Episodes"), 0,
                                                    nullptr, "delete-played-episodes", [me](uint64_t v) {
                                                      if (auto s = me()) s->updateDeletePlayedEpisodes(int64_t(v));
                                                    });
  // Both groups are kept as members because their footers change with the podcast's state.
  syncedGroup_ = BWSettingsGroup::groupWithTitle(L("Settings"), "", settingsForSyncedSettingsGroup());
  localGroup_ = BWSettingsGroup::groupWithTitle(headerForOnThisDevice(), "", settingsForLocalSettingsGroup());
  auto controller = std::make_shared<BWSettingsController>();
  controller->setGroups({{kSyncedGroup, syncedGroup_}, {kLocalGroup, localGroup_}});
  controller->setOrder({kSyncedGroup, kLocalGroup});
  setSettingsController(controller);

  refreshSettings();
  // A podcast that cannot be found also reads as unsubscribed, so this branch runs for it too.
  if (!subscribed_->boolValue()) {
    updateNotificationSettingsToMatchSubscription(false);
    tableView().reloadData();
  }
}

// Copies all the fields in one block on the context's queue, so they belong to one state of the
// record, and updates the rows after the block has ended.
void BWPodcastSettingsViewController::refreshSettings() {
  // The rows are made in setupView, so a sync that completes before the view has loaded finds
  // nothing to fill.
  if (!subscribed_) return;
  bool subscribed = false, newestFirst = false, ascending = false;
  int64_t deletion = 0, limit = 0, interval = 0;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid_);
    // Leaves only the block. For a missing podcast the rows below are then filled with the
    // starting values: switches off and numbers 0.
    if (!p) return;
    subscribed = p.subscribed();
    newestFirst = p.playbackNewestToOldest();
    deletion = p.deletePlayedEpisodes();
    limit = p.episodeLimit();
    interval = p.updateInterval();
    ascending = p.sortAscending();
  });
  if (subscribed) syncedGroup_->setGroupFooter(L("SUBSCRIBE_ENABLED_DESCRIPTION"));
  else
    syncedGroup_->setGroupFooter(L(plat::ui::TraitCollection::main().idiom == 2 ? "SUBSCRIBE_DISABLED_DESCRIPTION_TV"
                                                                                : "SUBSCRIBE_DISABLED_DESCRIPTION"));
  playOrder_->setValue(BWSetting::number(newestFirst ? 1 : 0));
  sortOrder_->setValue(BWSetting::number(ascending ? 1 : 0));
  subscribed_->setValue(plat::Value::boolean(subscribed));
  refreshInterval_->setValue(BWSetting::number(uint64_t(interval)));
  limitUnplayed_->setValue(BWSetting::number(uint64_t(limit)));
  deletePlayed_->setValue(BWSetting::number(uint64_t(deletion)));
  // The options are rebuilt on every refresh, since a changed default alters the title of the
  // first row even when the podcast's own value is the same.
  refreshInterval_->setOptions(optionsForRefreshInterval());
  limitUnplayed_->setOptions(optionsForLimitSetting());
  deletePlayed_->setOptions(optionsForDeletePlayedEpisodes());

  // The footer goes by the limit in force. A podcast on the marker with a default of 0 shows no
  // limit sentence, while one with a limit of 3 shows it, followed by a space and the
  // delete-played text.
  const int64_t shownLimit = limit == int64_t(kDefaultMarker) ? BWPodcast::episodeLimitDefaultValue() : limit;
  localGroup_->setGroupFooter((shownLimit != 0 ? L("SETTINGS_FOOTER_LIMIT") + " " : std::string()) +
                              deletePlayedText(deletion));
  if (isViewLoaded()) tableView().reloadData();
}

// Runs the write and the save in one waiting block, which is why callers may capture by reference.
// The result says whether the podcast was found; it does not carry the outcome of the save.
// Callers use it to avoid telling the delegate about a change that was not made.
bool BWPodcastSettingsViewController::writePodcast(const std::function<void(BWPodcast&)>& write) {
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  bool found = false;
  Ops::performBlockAndWaitWithSave(*ctx, [&] {
    BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid_);
    if (!p) return;
    found = true;
    write(p);
  });
  return found;
}

// The delegate gets the newest-to-oldest flag as it is, so true means newest first in this
// callback. No refresh follows, since no footer or option title depends on play order.
void BWPodcastSettingsViewController::updatePlayOrder(bool newestToOldest) {
  if (!writePodcast([&](BWPodcast& p) { p.setPlaybackNewestToOldest(newestToOldest); })) return;
  if (auto d = delegate()) d->podcastSettingsChangedPlaybackOrderAscending(*this, newestToOldest);
}

void BWPodcastSettingsViewController::updateSort(bool ascending) {
  if (!writePodcast([&](BWPodcast& p) { p.setSortAscending(ascending); })) return;
  if (auto d = delegate()) d->podcastSettingsChangedSortAscending(*this, ascending);
}

void BWPodcastSettingsViewController::updateIntervalSettingChanged(uint64_t interval) {
  // The marker is stored as it is, not resolved to the present default, so the podcast goes on
  // following the default when that changes. The episode limit works the same way.
  writePodcast([&](BWPodcast& p) { p.setInt64("updateInterval", int64_t(interval)); });
}

void BWPodcastSettingsViewController::updateEpisodeLimit(int64_t limit) {
  if (!writePodcast([&](BWPodcast& p) { p.setInt64("episodeLimit", limit); })) return;
  if (auto d = delegate()) d->podcastSettingsChangedEpisodeLimit(*this, limit);
  // The device group's footer depends on whether a limit is in force, so it has to be worked out
  // again.
  refreshSettings();
}

void BWPodcastSettingsViewController::updateNotifications(bool notifications) {
  if (!writePodcast([&](BWPodcast& p) { p.setBoolean("notifications", notifications); })) return;
  if (auto d = delegate()) d->podcastSettingsChangedNotifications(*this, notifications);
  refreshSettings();
}

void BWPodcastSettingsViewController::updateSubscription(bool subscribed) {
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  bool found = false;
  // The library calls below take a uuid and do not go through writePodcast, so a missing podcast
  // is ruled out here before anything is changed, reported or told.
  ctx->performAndWait([&] { found = bool(BWPodcast::podcastForUuid(*ctx, uuid_)); });
  if (!found) return;
  if (subscribed) {
    BWLibrary::sharedInstance().enableSubscriptionOnPodcastUuid(uuid_);
    plat::ValueRef info;
    // Looked up again after the library call, so the dictionary for the report is taken from the
    // record as it stands after subscribing. Only subscribing is reported from here; unsubscribing
    // is not.
    ctx->performAndWait([&] {
      BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid_);
      if (!p) return;
      p.markPlaylistsForUpdate();
      info = ManagedObjectBWAdditions::dictionaryRepresentation(p.object());
    });
    BWStoreReportingController::sharedInstance().reportWithType(
        BWStoreReportingController::kSubscribe, info, BWStoreReportingController::kLocationPodcastSettings, 0);
  } else {
    BWLibrary::sharedInstance().disableSubscriptionOnPodcastUuid(uuid_);
  }
  if (auto d = delegate()) d->podcastSettingsChangedSubscribed(*this, subscribed);
  updateNotificationSettingsToMatchSubscription(subscribed);
  // Comes last so that the switch and the synced group's footer show what the database now holds.
  refreshSettings();
}

// Turning the setting on asks about existing episodes first and stores the value only when the
// prompt completes; turning it off stores at once. The marker counts as whatever the default says,
// so choosing it with the default off brings up no question, yet the marker is what gets stored.
void BWPodcastSettingsViewController::updateDeletePlayedEpisodes(int64_t value) {
  std::weak_ptr<ViewController> weak = self();
  // Copied so that the answer to the alert can still be stored after the screen is gone. Only the
  // delegate call and the refresh need the screen.
  const std::string uuid = uuid_;
  auto store = [weak, uuid, value] {
    auto screen = std::static_pointer_cast<BWPodcastSettingsViewController>(weak.lock());
    bool found = false;
    auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
    ctx->performAndWait([&] { found = bool(BWPodcast::podcastForUuid(*ctx, uuid)); });
    if (!found) return;
    BWPodcast::setRemovePlayedEpisodesSetting(value, uuid);
    if (!screen) return;
    if (auto d = screen->delegate()) d->podcastSettingsChangedDeletedPlayedEpisodes(*screen, value);
    screen->refreshSettings();
  };
  const bool on = value == int64_t(kDefaultMarker) ? BWPodcast::deletePlayedEpisodesDefaultValue() : value == 1;
  if (on) promptToTurnOnRemovePlayedEpisodesForPodcast(uuid_, store);
  else store();
}

// Runs the completion straight away when no episode is affected, and otherwise after either
// button. The buttons decide what happens to the episodes already played, not whether the setting
// is stored.
void BWPodcastSettingsViewController::promptToTurnOnRemovePlayedEpisodesForPodcast(const std::string& podcastUuid,
                                                                                  std::function<void()> completion) {
  plat::objectgraph::PredicateRef matching;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  // The predicate is built with the context, so this is done on the context's queue and the result
  // is carried out of the block.
  ctx->performAndWait([&] { matching = BWEpisodePredicate::predicateForUserEpisodesOnPodcastUuid(podcastUuid, *ctx); });
  using P = PredicateBWAdditions;
  // All five conditions must hold. Episodes already marked saved are left out, so the count covers
  // only those the user still has to decide about.
  matching = P::AND(P::AND(P::AND(P::AND(matching, BWEpisodePredicate::predicateForDownloaded(true)),
                                  BWEpisodePredicate::predicateForPlayed(true)),
                           BWEpisodePredicate::predicateForSaved(false)),
                    BWEpisodePredicate::predicateForFromVendora(false));
  const uint64_t count = BWPodcastUtil::episodeCountForPredicate(matching);
  if (count == 0) {
    if (completion) completion();
    return;
  }
  std::string title, message, deleteTitle, saveTitle;
  if (count == 1) {
    title = L("ALERT_TITLE_FORMAT_WARN_REMOVE_PLAYED_EPISODE");
    message = L("ALERT_MESSAGE_WARN_REMOVE_PLAYED_EPISODE");
    deleteTitle = L("DELETE_SINGULAR");
    saveTitle = L("SAVE_SINGULAR");
  } else {
    // The number is turned into localized text first, which is why the plural formats take "%@".
    // The singular strings need no number at all.
    const std::string n = RWAccessibilityLocalizedNumber(int64_t(count));
    title = plat::text::format(RWLocalization::format("ALERT_TITLE_FORMAT_WARN_REMOVE_PLAYED_EPISODES", "%@"), n);
    message = plat::text::format(RWLocalization::format("ALERT_MESSAGE_WARN_REMOVE_PLAYED_EPISODES", "%@"), n);
    deleteTitle = L("DELETE_PLURAL");
    saveTitle = L("SAVE_PLURAL");
  }
  // The delete choice takes the cancel button's place and the save choice is the only other
  // button, so the handler can tell them apart by the cancel index alone.
  auto alert = std::make_shared<plat::ui::AlertView>(title, message, nullptr, deleteTitle,
                                                     std::vector<std::string>{saveTitle});
  // The captured pointer keeps the alert alive until it is answered, and the handler needs it to
  // read the cancel index.
  AlertViewBWAdditions::showWithCompletionHandler(*alert, [alert, matching, completion](int64_t index) {
    if (index != alert->cancelButtonIndex()) {
      // Kept: the played downloads become saved episodes.
      auto c = BWLibrary::sharedInstance().mainOrPrivateContext();
      std::vector<std::string> uuids;
      // Fetches again with the same predicate when the answer comes, so it covers the episodes
      // that match then, which may differ from those counted for the message. Only uuids leave the
      // block.
      Ops::performBlockAndWaitWithSave(*c, [&] {
        for (const auto& e : Ops::objectsInEntity(*c, BWEpisode::kEntityName, matching, {}))
          uuids.push_back(BWEpisode(e).uuid());
      });
      BWLibrary::sharedInstance().markAsSaved(true, uuids);
    }
    // Runs after the episodes are marked as saved. The other way round, the removal setting would
    // be on while they still counted as played and unsaved.
    if (completion) completion();
  });
}

void BWPodcastSettingsViewController::syncControllerOperationCompleted() {
  refreshSettings();
  if (isViewLoaded()) tableView().reloadData();
}

// Gives a null value when the podcast can no longer be found.
plat::ValueRef BWPodcastSettingsViewController::metricDataSource() const {
  plat::ValueRef out;
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  ctx->performAndWait([&] {
    if (BWPodcast p = BWPodcast::podcastForUuid(*ctx, uuid_)) out = p.metricsContentIdentifier();
  });
  return out;
}

void BWPodcastSettingsViewController::podcastInfoViewDidExpand(double height) {
  if (!isViewLoaded()) return;
  if (const auto& header = tableView().tableHeaderView()) {
    plat::image::Rect f = header->frame();
    f.size.height = height;
    header->setFrame(f);
    // The same header is assigned again after its frame has changed, so that the table takes up
    // the new height and moves its rows.
    tableView().setTableHeaderView(header);
  }
}

void BWPodcastSettingsViewController::viewWillTransitionToSize(plat::image::Size size,
                                                               plat::ui::TransitionCoordinator& coordinator) {
  BWTVGenericSettingsViewController::viewWillTransitionToSize(size, coordinator);
  std::weak_ptr<ViewController> weak = self();
  // Rebuilds the header and rows along with the size animation. The screen is captured weakly and
  // checked again, as it may be gone or have no view when the block runs.
  coordinator.animateAlongside([weak](plat::ui::TransitionCoordinator&) {
    auto screen = std::static_pointer_cast<BWPodcastSettingsViewController>(weak.lock());
    if (!screen || !screen->isViewLoaded()) return;
    screen->addPodcastInfoViewHeader();
    screen->tableView().reloadData();
  });
}
