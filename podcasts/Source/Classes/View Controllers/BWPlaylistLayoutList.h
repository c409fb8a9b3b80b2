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
//
// Made for its two bases in its .cpp. Main thread only.
#pragma once

#include <memory>

#include "platform/image/Geometry.h"
#include "platform/ui/BarButtonItem.h"
#include "platform/ui/Button.h"
#include "platform/ui/View.h"
#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutControllerProtocol.h"

template <class Base>
class BWPlaylistLayoutList : public Base, public BWPlaylistLayoutControllerProtocol {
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

 private:
  plat::ui::BarButtonItemRef settingsItem_;
  std::shared_ptr<plat::ui::Button> settingsButton_;
  bool downloadsAvailable_ = false, downloadButtonEnabled_ = false;
  SettingsBlock settingsBlock_;
  std::weak_ptr<BWPlaylistLayoutViewControllerDelegate> layoutDelegate_;
};
