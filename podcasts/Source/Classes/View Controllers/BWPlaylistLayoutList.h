// BWPlaylistLayoutList: what the two lists a station's layout container
// shows (the flat one and the one grouped by podcast) share, over the list
// base each builds on:
//
// - "Settings" is the left item, or the top toolbar's on compact widths;
//   choosing it (or the settings button) runs the container's settings
//   block.
// - "Download All" is enabled while the container allows it and some
//   episode of the station is not downloaded; choosing it only tells the
//   layout delegate. The footer holding it is each list's own.
// - The edit buttons of the list and of its container are enabled together.
// - A changed setting of the station, from the container or the station
//   settings screen, reaches the list's playlistSettingsDidChangeSetting; a
//   changed layout is the container's.
// - A refresh updates the feeds of the station's podcasts, then regenerates
//   the station.
//
// Made for its two bases in its .cpp. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/image/Geometry.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutControllerProtocol.h"
#include "podcasts/Source/Classes/View Controllers/Settings/BWPlaylistSettingsViewControllerDelegate.h"

class BWPlaylist;

template <class Base>
class BWPlaylistLayoutList : public Base,
                             public BWPlaylistLayoutControllerProtocol,
                             public BWPlaylistSettingsViewControllerDelegate {
 public:
  using Items = typename Base::Items;
  using Base::Base;

  // Bars.
  Items leftButtonItems() override;
  Items leftEditingItems() override { return leftButtonItems(); }
  Items toolbarButtonItems() override;
  const plat::ui::BarButtonItemRef& settingsButtonItem();
  const std::shared_ptr<plat::ui::Button>& settingsButton();
  void showSettings();
  void finishedSettings();

  // Download.
  void downloadAll() override;
  bool downloadsAvailable() const { return downloadsAvailable_; }
  void setDownloadsAvailable(bool available);
  bool downloadButtonEnabled() const { return downloadButtonEnabled_; }
  void updateDownloadButtonState();

  // Settings changes.
  virtual void playlistSettingsDidChangeSetting() = 0;
  void playlistSettingsDidChange() override { playlistSettingsDidChangeSetting(); }
  void playlistSettingsDidChangeSetting(BWPlaylistSettingsViewController&) override {
    playlistSettingsDidChangeSetting();
  }
  void playlistSettingsDidChangeLayout(BWPlaylistSettingsViewController&, bool) override {}

  // Layout protocol.
  void setDownloadButtonEnabled(bool enabled) override;
  const SettingsBlock& settingsBlock() const override { return settingsBlock_; }
  void setSettingsBlock(SettingsBlock block) override { settingsBlock_ = std::move(block); }
  std::shared_ptr<BWPlaylistLayoutViewControllerDelegate> layoutDelegate() const override {
    return layoutDelegate_.lock();
  }
  void setLayoutDelegate(std::weak_ptr<BWPlaylistLayoutViewControllerDelegate> d) override {
    layoutDelegate_ = std::move(d);
  }

 protected:
  void enableEditButtons(bool enabled);
  // A white footer of `frame` holding the download button (placed by the list).
  static plat::ui::ViewRef makeDownloadFooter(plat::image::Rect frame, const std::shared_ptr<plat::ui::Button>& button);
  // Marks the station's settings for update and updates their podcasts'
  // feeds off the main queue; `nothingStarted` runs on the main queue when
  // no update started and none runs.
  // The station's "updatedDate", none for 0.
  static std::optional<double> updatedDateOf(const BWPlaylist& station);
  static void updateStationFeeds(const std::string& playlistUuid, std::function<void()> nothingStarted);
  // Regenerates the station off the main queue once its feeds updated;
  // `done` gets its new date (none for 0) on the main queue.
  static void regenerateStation(const std::string& playlistUuid, std::function<void(std::optional<double>)> done);

 private:
  plat::ui::BarButtonItemRef settingsItem_;
  std::shared_ptr<plat::ui::Button> settingsButton_;
  bool downloadsAvailable_ = false, downloadButtonEnabled_ = false;
  SettingsBlock settingsBlock_;
  std::weak_ptr<BWPlaylistLayoutViewControllerDelegate> layoutDelegate_;
};
