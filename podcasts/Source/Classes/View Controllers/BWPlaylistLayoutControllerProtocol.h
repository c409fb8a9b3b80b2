// BWPlaylistLayoutControllerProtocol: what a station list offers the layout
// container that shows it. updateEditingState follows the container's
// editing and is never reported back to the layout delegate, so the two
// sides do not echo each other.
#pragma once

#include <functional>
#include <memory>

#include "podcasts/Source/Classes/View Controllers/BWPlaylistLayoutViewControllerDelegate.h"

class BWPlaylistLayoutControllerProtocol {
 public:
  using SettingsBlock = std::function<void(plat::ui::ViewController& list)>;
  virtual ~BWPlaylistLayoutControllerProtocol() = default;
  // A setting of the station changed (not its layout).
  virtual void playlistSettingsDidChange() = 0;
  virtual void updateEditingState(bool editing, bool animated) = 0;
  virtual void setDownloadButtonEnabled(bool enabled) = 0;
  virtual const SettingsBlock& settingsBlock() const = 0;
  virtual void setSettingsBlock(SettingsBlock block) = 0;
  virtual std::shared_ptr<BWPlaylistLayoutViewControllerDelegate> layoutDelegate() const = 0;
  virtual void setLayoutDelegate(std::weak_ptr<BWPlaylistLayoutViewControllerDelegate> delegate) = 0;
};
