/*
 * Turns the uuid of a podcast's station settings object into a detail screen for that podcast. The
 * constructor reads the podcast, its subscribed state and the station from the library once and
 * keeps them as plain values. The list controller is later configured from those values, and only
 * the uuid is saved for the screen itself, so restoring goes through the same constructor.
 */
#include "podcasts/Source/Classes/View Controllers/BWPlaylistSettingsUpcomingViewController.h"

#include "platform/ui/StateRestoration.h"
#include "podcasts/Externals/RWFrameworks/Frameworks/Reelwright/Source/Utilities/RWLocalization.h"
#include "podcasts/Source/Classes/Database/BWLibrary.h"
#include "podcasts/Source/Classes/Database/BWPlaylist.h"
#include "podcasts/Source/Classes/Database/BWPodcast.h"
#include "podcasts/Source/Classes/Database/BWPodcastPlaylistSettings.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistGroupByPodcastDetailViewController.h"

PLAT_UI_REGISTER_CLASS(BWPlaylistSettingsUpcomingViewController, "BWDetailViewController");

namespace {

// The value carries nothing; initialising it registers the restore function during static
// initialisation.
const bool kRestorable = [] {
  plat::ui::StateRestoration::registerRestorationClass(
      "BWPlaylistSettingsUpcomingViewController",
      [](const std::vector<std::string>&, const plat::ValueRef& state) -> plat::ui::ViewControllerRef {
        return BWPlaylistSettingsUpcomingViewController::restore(state);
      });
  return true;
}();

}  // namespace

BWPlaylistSettingsUpcomingViewController::BWPlaylistSettingsUpcomingViewController(std::string settingsUuid) {
  setupWithSettingsUuid(settingsUuid);
}

std::shared_ptr<BWPlaylistSettingsUpcomingViewController> BWPlaylistSettingsUpcomingViewController::restore(
    const plat::ValueRef& coder) {
  auto uuid = coder ? coder->entry(kSettingsUuidKey) : nullptr;
  // A missing or non-string entry gives no controller. A string that names no settings object
  // still gives one, with no podcast.
  if (!uuid || !uuid->is(plat::Kind::String)) return nullptr;
  return plat::ui::ViewController::make<BWPlaylistSettingsUpcomingViewController>(uuid->str());
}

void BWPlaylistSettingsUpcomingViewController::setupWithSettingsUuid(const std::string& uuid) {
  settingsUuid_ = uuid;
  // Copied out as a string, so the managed objects are used only inside the context's block.
  std::string podcast;
  auto ctx = BWLibrary::sharedInstance().mainQueueContext();
  ctx->performAndWait([&] {
    BWPodcastPlaylistSettings s = BWPodcastPlaylistSettings::podcastPlaylistSettingsForUuid(*ctx, uuid);
    // With an unknown uuid the podcast and station uuids stay empty and subscribed_ stays false.
    if (!s) return;
    if (BWPodcast p = s.podcast()) {
      podcast = p.uuid();
      subscribed_ = p.subscribed();
    }
    if (BWPlaylist station = s.playlist()) playlistUuid_ = station.uuid();
  });
  setPodcastUuid(podcast);
  // The stored artwork (or the library's default image) at the header's size.
  const double side = isHorizontallyCompact() ? BWPodcastHeaderView::kPhoneArtwork : BWPodcastHeaderView::kPadArtwork;
  // Without a podcast there is no image at all, not even the default one.
  setPodcastImage(podcast.empty() ? nullptr : BWPodcast::artworkForPodcastUuid(podcast, side, side));
}

std::shared_ptr<BWEpisodeListViewController> BWPlaylistSettingsUpcomingViewController::newListController() {
  auto list = plat::ui::ViewController::make<BWPlaylistGroupByPodcastDetailViewController>(nullptr);
  setupNewListController(*list);
  return list;
}

// Uses values read at construction, so a later change of subscription does not alter the footer
// here.
void BWPlaylistSettingsUpcomingViewController::setupNewListController(BWPlaylistGroupByPodcastDetailViewController& list) {
  list.setEmptyListMessage(RWLocalization::string("Empty Podcast Playlist"));
  list.setPlaylistUuid(playlistUuid_);
  list.setSettingsUuid(settingsUuid_);
  list.setShowFooterView(subscribed_);
}

void BWPlaylistSettingsUpcomingViewController::encodeRestorableState(plat::Value::Dict& out) {
  // Each child's state is stored under its restoration identifier; children without one are left
  // out, and two sharing one would overwrite each other.
  for (const auto& child : childViewControllers())
    if (!child->restorationIdentifier().empty()) {
      plat::Value::Dict state;
      child->encodeRestorableState(state);
      out[child->restorationIdentifier()] = plat::Value::dictionary(std::move(state));
    }
  // Written last, so a child using the same key could not replace it.
  out[kSettingsUuidKey] = plat::Value::string(settingsUuid_);
}

void BWPlaylistSettingsUpcomingViewController::decodeRestorableState(const plat::ValueRef& state) {
  view();
  BWDetailViewController::decodeRestorableState(state);
}
