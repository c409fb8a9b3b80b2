/*
 * Runs the dialogs that add a podcast or a station and carries out the answer. Each dialog is
 * handed to the alert center with a callback that receives the index of the chosen action, so the
 * order in which actions are pushed decides what an index means. The podcast path waits and then
 * calls performSubscribe; the station path saves a playlist in the library and marks the playlists
 * for sync. lastAlert_ holds the id of the newest dialog only.
 */
#include "podcasts/Source/Classes/View Controllers/BWAddPodcastOrStationController.h"

#include "platform/clock/Clock.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/ui/AlertCenter.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLogger.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPredicate.h"
#include "podcasts/Source/Classes/Database/BWSyncController.h"
#include "podcasts/Source/Classes/Database/Feed/BWSubscriptionManager.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Utility/BWAddPodcastParams.h"

using plat::ui::Alert;
using plat::ui::AlertAction;
using plat::ui::AlertCenter;

const plat::ui::BarButtonItemRef& BWAddPodcastOrStationController::plusButtonItem() {
  // Made on first use and then reused. The controller owns the item, so the handler holds it
  // weakly; a strong reference would keep both alive for good.
  if (!plus_) {
    std::weak_ptr<BWAddPodcastOrStationController> weak = weak_from_this();
    plus_ = plat::ui::BarButtonItem::withSystemItem(plat::ui::BarButtonItem::SystemItem::kAdd,
                                                    [weak](plat::ui::BarButtonItem&) {
                                                      if (auto self = weak.lock()) self->plusButtonPressed();
                                                    });
  }
  return plus_;
}

void BWAddPodcastOrStationController::plusButtonPressed() {
  Alert sheet;
  sheet.style = Alert::Style::kActionSheet;
  sheet.actions.push_back({RWLocalization::string("Add Podcast")});
  // Asked once and captured below, so the answer is read against the sheet as it was shown, even
  // if podcasts come or go meanwhile.
  const bool stations = userHasSomePodcasts();
  if (stations) sheet.actions.push_back({RWLocalization::string("Add Station")});
  sheet.actions.push_back({RWLocalization::string("Cancel"), AlertAction::Style::kCancel});
  std::weak_ptr<BWAddPodcastOrStationController> weak = weak_from_this();
  lastAlert_ = AlertCenter::shared().present(std::move(sheet), [weak, stations](size_t action,
                                                                              const std::vector<std::string>&) {
    auto self = weak.lock();
    if (!self) return;
    if (action == 0) self->presentAddPodcastUI();
    // Index 1 is Add Station only if that entry was pushed; otherwise it is Cancel, and the flag
    // keeps it from opening the station dialog.
    if (action == 1 && stations) self->presentAddStationUI();
  });
}

void BWAddPodcastOrStationController::presentAddPodcastUIWithUrl(const std::optional<std::string>& url) {
  Alert dialog;
  dialog.title = RWLocalization::string("Add Podcast");
  dialog.message = RWLocalization::string("Add a podcast by URL");
  // The given URL becomes the field's starting text; without one the field starts empty.
  dialog.textFields.push_back({"", false, url.value_or("")});
  dialog.actions.push_back({RWLocalization::string("Cancel"), AlertAction::Style::kCancel});
  dialog.actions.push_back({RWLocalization::string("Subscribe")});
  // The subscribe step holds the controller through its delay.
  auto self = shared_from_this();
  lastAlert_ = AlertCenter::shared().present(std::move(dialog), [self](size_t action,
                                                                     const std::vector<std::string>& texts) {
    // Cancel was pushed first here, so index 1 is Subscribe, unlike in the sheet, where index 0
    // leads on.
    if (action != 1) return;
    const std::string text = texts.empty() ? std::string() : texts.front();
    // The delay is kept in seconds as a double and the queue takes nanoseconds: 1.0 becomes
    // 1,000,000,000. The text is copied into the task, as the callback's arguments are gone by
    // then.
    plat::SerialQueue::main()->after(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                         std::chrono::duration<double>(kSubscribeDelay)),
                                     [self, text] { self->performSubscribe(text); });
  });
}

// Virtual, so a subclass can take the text without starting a subscription.
void BWAddPodcastOrStationController::performSubscribe(const std::string& url) {
  BWAddPodcastParams params;
  params.setUrl(url);
  params.setUserInitiated(true);
  BWSubscriptionManager::sharedInstance().subscribeToPodcastWithParams(std::move(params));
}

void BWAddPodcastOrStationController::presentAddStationUI() {
  Alert dialog;
  dialog.title = RWLocalization::string("NEW_PLAYLIST_ALERT");
  dialog.textFields.push_back({RWLocalization::string("TITLE_PLACEHOLDER")});
  dialog.actions.push_back({RWLocalization::string("Cancel"), AlertAction::Style::kCancel});
  dialog.actions.push_back({RWLocalization::string("Save Playlist")});
  // Held weakly, unlike in the subscribe dialog: once the controller is gone, an answer creates no
  // station.
  std::weak_ptr<BWAddPodcastOrStationController> weak = weak_from_this();
  lastAlert_ = AlertCenter::shared().present(std::move(dialog), [weak](size_t action,
                                                                     const std::vector<std::string>& texts) {
    auto self = weak.lock();
    if (!self || action != 1 || texts.empty() || texts.front().empty()) return;
    self->presentStationWithTitle(texts.front());
  });
}

// The TV opens no screen for a new station: it is only made and saved.
void BWAddPodcastOrStationController::presentStationWithTitle(const std::string& title) {
  // Repeats the dialog's check for callers that come here directly.
  if (title.empty()) return;
  createAndSaveStationWithTitle(title);
}

BWPlaylist BWAddPodcastOrStationController::createAndSaveStationWithTitle(const std::string& title) {
  auto ctx = BWLibrary::sharedInstance().mainOrPrivateContext();
  BWPlaylist station;
  // The block has finished when this call returns, so station is set before its uuid is logged and
  // it is returned. All fields are written in the same block as the insertion and go into one
  // save.
  ManagedObjectContextBWAdditions::performBlockAndWaitWithSave(*ctx, [&] {
    station = BWPlaylist::insertNewPlaylist(*ctx);
    station.setTitle(title);
    station.setAutomatic(true);
    station.setIncludesAllPodcasts(false);
    station.setNeedsUpdate(false);
    station.setDate("generatedDate", plat::Clock::referenceNow());
  });
  // Raised after the saving block, so a sync that reacts to the flag can already find the station.
  BWSyncController::sharedInstance().setPlaylistSyncDirtyFlag(true);
  RW_LOG("New station saved: %@", station.uuid());
  return station;
}

bool BWAddPodcastOrStationController::userHasSomePodcasts() {
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  uint64_t n = 0;
  ctx->performAndWait([&] {
    plat::objectgraph::FetchRequest request(BWPodcast::kEntityName);
    request.predicate = BWPodcastPredicate::predicateForAllPodcasts();
    auto counted = ctx->count(request);
    // A failed count is treated as no podcasts, which only hides the station entry.
    n = counted.ok() ? *counted : 0;
  });
  // A count of INT64_MAX is also read as none.
  return n != 0 && n != uint64_t(INT64_MAX);
}
