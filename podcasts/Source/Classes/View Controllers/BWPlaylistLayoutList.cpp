/*
 * Holds what the two station lists have in common: settings controls built on demand, the state of
 * the download button, and the two background steps of a refresh. Taps leave the list through the
 * settings block or the weakly held layout delegate, and do nothing when the one they need is not
 * set. The refresh steps take a uuid instead of a station, look the station up on the private
 * queue's context and report back on the main queue. Because the bodies are here and not in the
 * header, the explicit instantiations at the end supply the code other sources link against.
 */
#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutList.h"

#include "platform/dispatch/SerialQueue.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWFeedUpdateManager.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/Database/ManagedObjectContextBWAdditions.h"
#include "podcasts/Source/Classes/Database/Updater/BWPlaylistQueryManager.h"
#include "podcasts/Source/Classes/Extensions/BarButtonItemBWAdditions.h"
#include "podcasts/Source/Classes/Extensions/FontBWAdditions.h"
#include "podcasts/Source/Classes/View Controllers/BWBasePlaylistEpisodeListViewController.h"
#include "podcasts/Source/Classes/View Controllers/BWListViewController.h"

// ---- Bars ----

template <class Base>
typename BWPlaylistLayoutList<Base>::Items BWPlaylistLayoutList<Base>::leftButtonItems() {
  if (this->traitCollection().horizontalSizeClass == plat::ui::SizeClass::kCompact) return std::nullopt;
  return std::vector<plat::ui::BarButtonItemRef>{settingsButtonItem()};
}

template <class Base>
typename BWPlaylistLayoutList<Base>::Items BWPlaylistLayoutList<Base>::toolbarButtonItems() {
  // The exact complement of the test in leftButtonItems: for one trait collection the shared
  // settings item goes to one bar and the other gets nullopt, never to both.
  if (this->traitCollection().horizontalSizeClass != plat::ui::SizeClass::kCompact) return std::nullopt;
  return BarButtonItemBWAdditions::flexiblySpacedBarButtonItems({settingsButtonItem()});
}

template <class Base>
const plat::ui::BarButtonItemRef& BWPlaylistLayoutList<Base>::settingsButtonItem() {
  // Built once and kept, so repeated bar updates hand out the same object, and the container can
  // use it as the source of its settings popover.
  if (!settingsItem_)
    settingsItem_ = plat::ui::BarButtonItem::withTitle(RWLocalization::string("Settings"),
                                                       plat::ui::BarButtonItem::Style::kPlain,
                                                       [this](plat::ui::BarButtonItem&) { showSettings(); });
  return settingsItem_;
}

template <class Base>
const std::shared_ptr<plat::ui::Button>& BWPlaylistLayoutList<Base>::settingsButton() {
  if (!settingsButton_) {
    settingsButton_ = plat::ui::Button::buttonWithType(plat::ui::Button::kSystem);
    settingsButton_->setTitle(RWLocalization::string("Settings"), plat::ui::controlstate::kNormal);
    settingsButton_->titleLabel()->setFont(FontBWAdditions::buttonFont());
    settingsButton_->addTarget(this, "showSettings:", [this](plat::ui::Control&) { showSettings(); },
                               plat::ui::controlevent::kTouchUpInside);
    // Measured last, because the fitting size depends on the title and font set above.
    settingsButton_->sizeToFit();
  }
  return settingsButton_;
}

template <class Base>
void BWPlaylistLayoutList<Base>::showSettings() {
  // Calling an empty std::function throws, so a list without a block ignores the tap.
  if (settingsBlock_) settingsBlock_(*this);
}

template <class Base>
void BWPlaylistLayoutList<Base>::finishedSettings() {
  this->dismiss(true, nullptr);
}

// ---- Download ----

template <class Base>
void BWPlaylistLayoutList<Base>::downloadAll() {
  if (auto d = layoutDelegate()) d->viewControllerDidDownloadAll(*this);
}

template <class Base>
void BWPlaylistLayoutList<Base>::setDownloadsAvailable(bool available) {
  downloadsAvailable_ = available;
  updateDownloadButtonState();
}

template <class Base>
void BWPlaylistLayoutList<Base>::setDownloadButtonEnabled(bool enabled) {
  downloadButtonEnabled_ = enabled;
  updateDownloadButtonState();
}

template <class Base>
void BWPlaylistLayoutList<Base>::updateDownloadButtonState() {
  // The two flags are stored apart so that neither setter loses the other's answer. Allowed but
  // nothing available gives a disabled button; a later setDownloadsAvailable(true) enables it
  // without the container asking again. Both start false.
  this->downloadButton()->setEnabled(downloadButtonEnabled_ && downloadsAvailable_);
}

template <class Base>
plat::ui::ViewRef BWPlaylistLayoutList<Base>::makeDownloadFooter(plat::image::Rect frame,
                                                                 const std::shared_ptr<plat::ui::Button>& button) {
  auto footer = plat::ui::View::make<plat::ui::View>(frame);
  footer->setBackgroundColor(plat::image::Color{1, 1, 1, 1});
  footer->addSubview(button);
  return footer;
}

// ---- Edit buttons ----

template <class Base>
void BWPlaylistLayoutList<Base>::enableEditButtons(bool enabled) {
  // The container shows its own edit item in the navigation bar, so changing this list's item
  // alone would not affect that one.
  this->editButtonItem()->setEnabled(enabled);
  if (auto d = layoutDelegate()) d->setEditButtonEnabled(enabled);
}

// ---- Refresh ----

template <class Base>
std::optional<double> BWPlaylistLayoutList<Base>::updatedDateOf(const BWPlaylist& station) {
  const double d = station.date("updatedDate");
  return d == 0 ? std::nullopt : std::optional<double>(d);
}

template <class Base>
void BWPlaylistLayoutList<Base>::updateStationFeeds(const std::string& playlistUuid,
                                                    std::function<void()> nothingStarted) {
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  // The block owns copies of the uuid and the callback, as it may run after the caller's string is
  // gone.
  ctx->perform([ctx, uuid = playlistUuid, nothingStarted = std::move(nothingStarted)] {
    std::vector<std::string> podcasts;
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, uuid))
      for (const BWPodcastPlaylistSettings& s : p.settings()) {
        // Marked before the podcast is checked: settings without a podcast are still marked but
        // add no uuid.
        s.setNeedsUpdate(true);
        if (BWPodcast podcast = s.podcast()) podcasts.push_back(podcast.uuid());
      }
    BWFeedUpdateManager::sharedInstance().updatePodcastsWithUUIDs(podcasts, true, [nothingStarted](size_t started) {
      plat::SerialQueue::main()->async([nothingStarted, started] {
        // Both counts matter. With 0 started but 2 feeds already updating, the callback stays
        // silent, since the end of those updates is still to come; with 0 and 0 no end would
        // follow.
        if (started == 0 && BWBaseFeedManager::updatingCount() == 0) nothingStarted();
      });
    });
  });
}

template <class Base>
void BWPlaylistLayoutList<Base>::regenerateStation(const std::string& playlistUuid,
                                                   std::function<void(std::optional<double>)> done) {
  auto ctx = BWLibrary::sharedInstance().privateQueueContext();
  ctx->perform([ctx, uuid = playlistUuid, done = std::move(done)] {
    std::optional<double> date;
    if (BWPlaylist p = BWPlaylist::playlistForUuid(*ctx, uuid)) {
      p.setNeedsUpdate(true);
      const bool changed = BWPlaylistQueryManager::updatePlaylist(uuid, *ctx);
      // Read after the update, to get the new date, and still on the context's queue, so that only
      // a plain number crosses to the main queue.
      date = updatedDateOf(p);
      if (changed) ManagedObjectContextBWAdditions::saveInCurrentBlock(*ctx);
    }
    // Runs for a missing station too, with no date, so the caller always hears back. `done` must
    // not be empty.
    plat::SerialQueue::main()->async([done, date] { done(date); });
  });
}

// A further base needs its own line here, or its users fail to link.
template class BWPlaylistLayoutList<BWBasePlaylistEpisodeListViewController>;
template class BWPlaylistLayoutList<BWListViewController>;
