// BWTVButtonsArrayView: a row of BWTVButtons, one per available action of
// its episode action controller, in the controller's order. Buttons are
// 130 x 130 frames at y 0 spread across the width (the first at x 0); the
// row keeps 12 points at its right end for the last button's wider box and
// does not clip it. The style goes to every button. Main thread.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/View.h"
#include "podcasts/Source/QTV/BWTVButton.h"

class BWEpisodeActionController;

// Told nothing yet: the row's owner, kept weakly.
class BWTVButtonsArrayViewDelegate {
 public:
  virtual ~BWTVButtonsArrayViewDelegate() = default;
};

class BWTVButtonsArrayView : public plat::ui::View {
  PLAT_UI_CLASS(BWTVButtonsArrayView)
 public:
  static constexpr double kButtonSide = 130, kRightAllowance = 12;
  static double maximumHeight() { return 130; }

  explicit BWTVButtonsArrayView(plat::image::Rect frame = {});

  BWTVButtonsArrayViewDelegate* delegate() const { return delegate_; }
  void setDelegate(BWTVButtonsArrayViewDelegate* delegate) { delegate_ = delegate; }
  uint64_t style() const { return style_; }
  void setStyle(uint64_t style);
  const std::shared_ptr<BWEpisodeActionController>& episodeActionController() const { return controller_; }
  virtual void setEpisodeActionController(std::shared_ptr<BWEpisodeActionController> controller);
  const std::vector<std::shared_ptr<BWTVButton>>& buttons() const { return buttons_; }
  void setButtons(std::vector<std::shared_ptr<BWTVButton>> buttons);

  // Reloads the controller's actions and shows a button for each.
  void update();
  // The first button; none without buttons.
  std::shared_ptr<plat::ui::View> preferredFocusedView() const;
  std::vector<std::shared_ptr<plat::ui::Responder>> preferredFocusEnvironments() override;

  void layoutSubviews() override;

 private:
  BWTVButtonsArrayViewDelegate* delegate_ = nullptr;
  uint64_t style_ = 0;
  std::shared_ptr<BWEpisodeActionController> controller_;
  std::vector<std::shared_ptr<BWTVButton>> buttons_;
};
