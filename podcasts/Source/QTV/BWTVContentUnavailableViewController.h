// BWTVContentUnavailableViewController: an empty-state screen: the
// BWTVContentUnavailableView overlay, sized by its fitting height for the
// screen's width and centred on device pixels at every layout. The picture,
// texts and button title may be set before the overlay exists (it takes
// them when made) or after (they are passed on at once). The subclasses fix
// the texts and what the button does. Main thread.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "platform/image/Image.h"
#include "platform/ui/ViewController.h"

class BWTVContentUnavailableView;
namespace plat::ui {
class Control;
}

class BWTVContentUnavailableViewController : public plat::ui::ViewController {
  PLAT_UI_CLASS(BWTVContentUnavailableViewController)
 public:
  // The picture every state shows.
  static constexpr const char* kImageName = "emptyview_podcast";
  static constexpr const char* kButtonAction = "buttonPressed:";

  BWTVContentUnavailableViewController() = default;

  const plat::image::ImageRef& image() const { return image_; }
  void setImage(plat::image::ImageRef image);
  const std::string& primaryText() const { return primaryText_; }
  void setPrimaryText(std::string text);
  const std::string& secondaryText() const { return secondaryText_; }
  void setSecondaryText(std::string text);
  // None: no button. An empty title removes the button too.
  const std::optional<std::string>& buttonTitle() const { return buttonTitle_; }
  void setButtonTitle(std::optional<std::string> title);

  // The button's action: nothing here; the states override it.
  virtual void buttonPressed(plat::ui::Control& sender);

  // Made on first use with what was set so far.
  const std::shared_ptr<BWTVContentUnavailableView>& emptyOverlay();

  // Sizes and centres the overlay in the view (the view's layout calls it).
  void layoutOverlay();

 protected:
  void loadView() override;
  void viewDidLoad() override;
  // The state's picture and the localized texts of its keys (no button key: no button).
  void showState(const char* titleKey, const char* messageKey, const char* buttonKey);

 private:
  void passButtonOn();

  plat::image::ImageRef image_;
  std::string primaryText_;
  std::string secondaryText_;
  std::optional<std::string> buttonTitle_;
  std::shared_ptr<BWTVContentUnavailableView> emptyOverlay_;
};
